#pragma once
// qvUI::AboutDialog: the small frameless, translucent modal about box. It shows the product
// name with the program's version, a fixed notice line, and an underlined line that opens
// the open-source notices page ("thirdparty.html" in the resource folder, kApplicationResourcePath)
// in the user's browser as a local-file address and closes the box.
//
// The box closes through its close button, the notices line, Escape or the platform's close
// shortcut; Enter goes to the default button, which lies below the visible area and does
// nothing. It can be dragged by any point: a press remembers the offset of the pointer in the
// window, a release forgets it, and a move of the window happens only while both offset
// coordinates are non-zero (a press on the left-most column or top-most row starts no drag).
//
// Built by qvUI::AboutController for one modal run; GUI thread only.
#include <QDialog>
#include <QPoint>

#include "ui_qvUIAboutDialog.h"

namespace qvUI {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onOpenSourceClicked();
    void onCloseClicked();

private:
    Ui::AboutDialog m_ui;  // its texts translate in the context "AboutDialog"
    QPoint m_dragOffset;
};

}  // namespace qvUI
