#include "qvUISharedMenuButton.h"

#include <QEvent>
#include <QMenu>
#include <QPushButton>

namespace qvUI {

SharedMenuButton::SharedMenuButton(QPushButton* button) : QObject(button) { button->installEventFilter(this); }

void SharedMenuButton::install(QPushButton* button, QMenu* menu) {
    button->setMenu(menu);
    if (button->findChild<SharedMenuButton*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new SharedMenuButton(button);
    }
}

// The focus loss goes to the button itself first (QObject::event is public, and reaches
// QPushButton's handler), so that what Qt does with it, and only the "pressed" it may restore,
// is undone. A button being destroyed loses the focus too, once its button part is gone
// (~QWidget clears the focus, and this filter, its child, goes only after that): what is left is
// a plain widget, and the event is left to it.
bool SharedMenuButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr) return false;
    const bool pressedByItsUser = button->isDown();
    static_cast<QObject*>(button)->event(event);
    if (!pressedByItsUser && button->isDown()) button->setDown(false);
    return true;
}

}  // namespace qvUI
