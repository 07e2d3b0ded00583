#pragma once
// qvUI::AppletDialog: the frameless, translucent status window holding one connection status
// panel. The user drags it by any point of its face; Esc, the Close key sequence and the panel's
// close buttons reject it (it hides and finishes with result 0).
//
// A drag: the press keeps the grab offset (pointer on screen minus window position), each move
// places the window at pointer minus offset, the release forgets it. An offset with a zero
// coordinate (a press on the window's left column or top row) counts as no drag.
//
// Owns its form and panel; built by the applet controller without a parent; GUI thread only.
#include <QDialog>

namespace Ui { class AppletDialog; }

namespace qvUI {

class ConnectionStatusWidget;

class AppletDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppletDialog(QWidget* parent = nullptr);
    ~AppletDialog() override;

    ConnectionStatusWidget* connectionStatusWidget() const;

public slots:
    void onCloseClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Ui::AppletDialog* ui;
    int m_dragOffsetX = 0;
    int m_dragOffsetY = 0;
};

}  // namespace qvUI
