#pragma once
// qvUI::SharedMenuButton: a push button whose menu is opened from other places too (the main
// window's settings button opens the tray icon's menu, its region button the tray's region menu).
//
// QPushButton draws itself pressed whenever it loses the keyboard focus to a popup while its menu
// shows (QPushButton::focusOutEvent), on the assumption that only its own press opens that menu.
// A menu the tray opened while the button had the focus (it keeps it after its own menu closed)
// would leave the button pressed, and nothing of the button's own (its press, its menu's end)
// puts it up again: it stayed drawn pressed, a black square, after the menu had closed. A press
// of the button sets it down before its menu opens, so a focus loss that finds it up is never its
// own menu's: the button is put back up as Qt has handled the loss.
//
// install() gives the button its menu (QPushButton::setMenu) and the filter, which the button
// owns; GUI thread only.
#include <QObject>

class QMenu;
class QPushButton;

namespace qvUI {

class SharedMenuButton : public QObject {
    Q_OBJECT
public:
    static void install(QPushButton* button, QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SharedMenuButton(QPushButton* button);
};

}  // namespace qvUI
