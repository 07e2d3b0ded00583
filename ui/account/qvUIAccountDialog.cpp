/*
 * Adds cancel-on-Escape, drag-to-move and raise-on-show to the account dialogs; a press records
 * the drag offset, a move applies it and a release clears it to (0, 0).
 */
#include "qvUIAccountDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>

namespace qvUI {

AccountDialog::~AccountDialog() = default;

void AccountDialog::onCloseClicked() { m_cancelled(); }

void AccountDialog::onTextChanged(const QString&) {}

void AccountDialog::mousePressEvent(QMouseEvent* event) {
    // Top-level: offset from the window's position to the global cursor; child: the press point
    // within the widget, so a later move keeps that point under the cursor.
    m_dragOffset = isWindow() ? event->globalPos() - pos() : event->pos();
    event->accept();
}

void AccountDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset = QPoint(0, 0);
    event->accept();
}

void AccountDialog::mouseMoveEvent(QMouseEvent* event) {
    if (isWindow()) {
        // (0, 0) is no drag: a press outside the window's own events never set an offset.
        if (m_dragOffset.x() != 0 && m_dragOffset.y() != 0) move(event->globalPos() - m_dragOffset);
    } else {
        move(mapToParent(event->pos() - m_dragOffset));
    }
    event->accept();
}

void AccountDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        m_cancelled();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AccountDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, coming from the window system, do not raise the dialog.
    if (!event->spontaneous()) raise();
}

}  // namespace qvUI
