#include "qvUIMenuOnScreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace qvUI {

MenuOnScreen::MenuOnScreen(QMenu* menu) : QObject(menu) { menu->installEventFilter(this); }

void MenuOnScreen::keep(QMenu* menu) {
    if (menu != nullptr && menu->findChild<MenuOnScreen*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new MenuOnScreen(menu);
    }
}

// A shown menu is resized only when its entries change (Qt sizes it before it shows).
bool MenuOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* menu = qobject_cast<QMenu*>(watched);  // none once a menu being destroyed is a plain widget
        if (menu != nullptr && menu->isVisible()) placeWithinScreen(menu);
    }
    return false;
}

void MenuOnScreen::placeWithinScreen(QMenu* menu) {
    QRect placed = menu->geometry();
    QScreen* screen = QGuiApplication::screenAt(placed.topLeft());
    if (screen == nullptr) screen = menu->screen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // Right and bottom first: a menu larger than the area keeps its top left corner in it.
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    if (placed.topLeft() != menu->pos()) menu->move(placed.topLeft());
}

}  // namespace qvUI
