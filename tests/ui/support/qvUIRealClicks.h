#pragma once
// A person's hands on the test program's X server (a program or part declared XVFB): real
// pointer clicks made with xdotool, on a widget or on the client's tray icon docked in a real
// notification area (trayer). Qt gets them as it gets a user's: from the X server, in its event
// loop. And what the person sees of the docked icon: the screen's pixels where it is docked.
//
//     QV_REQUIRE_DESKTOP();
//     qvUITest::NotificationArea area;
//     ASSERT_TRUE(area.ready());
//     EXPECT_TRUE(area.clickIcon(qvUITest::kRightButton, [&] { return menu->isVisible(); }));
//     qvUITest::click(window->ui->closeButton);
//     qvUITest::clickThroughMenus(window, {{[&] { return trayMenu; }, "Help"}, ...});
//     QImage seen = area.iconOnScreen();
//     qvUITest::typeInto(window->ui->email_edit, "bob@example.com");
//     qvUITest::pressKey("Return");
//
// A test of real clicks asks for them (QV_REQUIRE_CLICKS, or QV_REQUIRE_DESKTOP for the tray
// icon too), which asks for the X server (QV_REQUIRE_X_SERVER, qvTESTQt.h): it is written in a
// source file of the program's part declared XVFB. GUI thread only.
#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvTESTPrivateXServer.h"
#include "qvTESTQt.h"

namespace qvUITest {

constexpr int kLeftButton = 1;
constexpr int kRightButton = 3;

// Why real clicks cannot be made here (empty when they can).
inline std::string clicksMissing() {
    if (const std::string x = qvTEST::xServerMissing(); !x.empty()) return x;
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) return "needs xdotool (package xdotool)";
    return std::string();
}

// Why real clicks on a docked tray icon cannot be made here (empty when they can).
inline std::string desktopMissing() {
    if (!clicksMissing().empty()) return clicksMissing();
    if (QStandardPaths::findExecutable("trayer").isEmpty()) return "needs trayer (package trayer)";
    return std::string();
}

// Moves the pointer to the screen position and clicks the button there.
inline void clickAt(const QPoint& global, int button = kLeftButton) {
    QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
                                  QString::number(button)});
}

// Clicks the middle of a widget that is on the screen.
inline void click(QWidget* widget, int button = kLeftButton) {
    clickAt(widget->mapToGlobal(widget->rect().center()), button);
}

// Presses a key (an X key name: "Return", "space", "Tab") where the keyboard focus is.
inline void pressKey(const QString& key) { QProcess::execute("xdotool", {"key", key}); }

// Types the text into a field as a person does: a click into it, what it held selected and
// typed over, key by key. Returns once the field holds the text (false when it never does).
inline bool typeInto(QLineEdit* field, const QString& text) {
    click(field);
    if (!QTest::qWaitFor([field] { return field->hasFocus(); })) return false;
    QProcess::execute("xdotool", {"key", "ctrl+a", "BackSpace"});
    QProcess::execute("xdotool", {"type", "--delay", "5", text});
    return QTest::qWaitFor([field, text] { return field->text() == text; });
}

// Clicks through menus as they open, from inside whatever event loop shows them (a menu run with
// exec has a loop of its own): each step waits for its menu to show, then clicks its entry. Call
// it before the click that opens the first menu; it ends after the last entry (a timer of
// `owner`, gone with it).
struct MenuStep {
    std::function<QMenu*()> menu;
    QString entry;
};
inline void clickThroughMenus(QObject* owner, std::vector<MenuStep> steps) {
    auto* walker = new QTimer(owner);
    auto next = std::make_shared<size_t>(0);
    QObject::connect(walker, &QTimer::timeout, [walker, steps, next] {
        if (*next == steps.size()) return walker->deleteLater();
        QMenu* menu = steps[*next].menu();
        if (menu == nullptr || !menu->isVisible()) return;
        for (QAction* action : menu->actions()) {
            if (action->text() != steps[*next].entry) continue;
            ++*next;
            clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
            return;
        }
    });
    walker->start(50);
}

// The submenu of the menu's entry with that text (null when there is none).
inline QMenu* submenu(QMenu* menu, const QString& entry) {
    if (menu == nullptr) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == entry) return action->menu();
    }
    return nullptr;
}

// trayer at the bottom right of the screen, from construction to destruction.
class NotificationArea {
public:
    NotificationArea() : x_(qgetenv("DISPLAY").toStdString()) {
        if (!x_.ok()) return;
        trayer_.start("trayer", {"--edge", "bottom", "--align", "right", "--SetDockType", "false"});
        ready_ = trayer_.waitForStarted() &&
                 QTest::qWaitFor([&] { return x_.selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 10000);
    }
    ~NotificationArea() {
        trayer_.terminate();
        trayer_.waitForFinished(3000);
    }
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    bool ready() const { return ready_; }

    // This program's icon window docked in the area (window 0 while there is none).
    qvTEST::XClient::ProcessWindow dockedIcon() {
        qvTEST::XClient::ProcessWindow icon{};
        for (const auto& w : x_.windowsOfProcess(QCoreApplication::applicationPid())) {
            if (!w.topLevel && w.width > 0) icon = w;
        }
        return icon;
    }
    bool waitForIcon() {
        return QTest::qWaitFor([&] { return dockedIcon().window != 0; }, 10000);
    }
    // What the screen shows where the icon is docked, as a person sees it (null while none is).
    QImage iconOnScreen() {
        const auto icon = dockedIcon();
        if (icon.window == 0) return QImage();
        return QGuiApplication::primaryScreen()->grabWindow(0, icon.x, icon.y, icon.width, icon.height).toImage();
    }

    // Clicks the docked icon with the button until `done` holds. Qt may make the icon's window
    // again once the area has answered, so a click that met a window on its way out is made
    // again on the one docked then (at most five clicks, each given two seconds).
    bool clickIcon(int button, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
            const auto icon = dockedIcon();
            clickAt(QPoint(icon.x + icon.width / 2, icon.y + icon.height / 2), button);
            (void)QTest::qWaitFor(done, 2000);  // judged after the attempts
        }
        return done();
    }

private:
    qvTEST::XClient x_;
    QProcess trayer_;
    bool ready_ = false;
};

}  // namespace qvUITest

#define QV_REQUIRE_CLICKS() QV_SKIP_IF_MISSING(::qvUITest::clicksMissing())
#define QV_REQUIRE_DESKTOP() QV_SKIP_IF_MISSING(::qvUITest::desktopMissing())
