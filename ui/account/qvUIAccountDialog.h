#pragma once
// qvUI::AccountDialog: what the sign-in and account-creation dialogs share on top of the fading
// base: the main window's pages they work on, the cancelled signal (raised by Escape, which then does not
// reject the dialog), dragging the window by any point, and raising it when the program shows it.
// GUI thread only.
#include <QPoint>
#include <QString>

#include <boost/signals2/signal.hpp>

#include "qvUIAnimatedDialog.h"
#include "qvUISignInPages.h"

namespace qvUI {

class AccountDialog : public AnimatedDialog {
    Q_OBJECT
public:
    using EventSignal = boost::signals2::signal<void()>;

    explicit AccountDialog(QWidget* parent = nullptr) : AnimatedDialog(parent) {}
    ~AccountDialog() override;

    // The pages of the main window (or of any widget holding its form) the slots operate.
    void setPages(const SignInPages& pages) { m_pages = pages; }

    EventSignal& cancelledSignal() { return m_cancelled; }

public slots:
    void onCloseClicked();
    void onTextChanged(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

    SignInPages m_pages;

private:
    QPoint m_dragOffset;
    EventSignal m_cancelled;
};

}  // namespace qvUI
