// A button whose menu other places open too, destroyed while it holds the keyboard focus: ~QWidget
// clears the focus after the button's own destructors have run, and the filter, the button's
// child, is still there then. It must leave that focus loss to what is left (a plain widget), not
// treat it as a button's (the sanitizer build reports such a downcast and halts).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

#include "qvUISharedMenuButton.h"

namespace {

// Records, for every focus loss of the widget it watches, whether the widget was a button then.
// Installed before the shared menu's filter, it sees an event only after that filter let it pass.
class FocusLosses : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) asButton.push_back(qobject_cast<QPushButton*>(watched) != nullptr);
        return false;
    }
    std::vector<bool> asButton;
};

// The button goes while it holds the focus, alone or with the page it sits on (the window stays,
// as when the main window's pages are rebuilt or it is destroyed without being hidden first).
TEST(SharedMenuButton, AButtonDestroyedWhileItHoldsTheFocus) {
    for (const bool withItsPage : {false, true}) {
        for (const bool pressed : {false, true}) {
            SCOPED_TRACE(std::string(withItsPage ? "with its page" : "alone") + (pressed ? ", held down" : ", up"));
            QMenu menu;
            menu.addAction("Settings");
            FocusLosses losses;
            QWidget window;
            auto* page = new QWidget(&window);
            auto* button = new QPushButton("Settings", page);
            button->installEventFilter(&losses);
            qvUI::SharedMenuButton::install(button, &menu);
            window.show();
            QApplication::setActiveWindow(&window);
            button->setFocus();
            ASSERT_TRUE(button->hasFocus());
            if (pressed) button->setDown(true);
            if (withItsPage) {
                delete page;
            } else {
                delete button;
            }
            EXPECT_EQ(losses.asButton, std::vector<bool>{false})
                << "the focus loss of the button's destruction reaches what is left of it, once";
        }
    }
}

}  // namespace
