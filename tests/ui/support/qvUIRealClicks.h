#pragma once
// A person's hands on the test program's X server (a program or part declared XVFB): real
// pointer clicks made with xdotool, on a widget or on the client's tray icon docked in a real
// notification area (trayer). Qt gets them as it gets a user's: from the X server, in its event
// loop. And what the person sees: the screen's pixels where the icon is docked, and how much of
// a widget's own picture the screen shows where it stands.
//
//     QV_REQUIRE_DESKTOP();
//     qvUITest::NotificationArea area;
//     ASSERT_TRUE(area.ready());
//     EXPECT_TRUE(area.clickIcon(qvUITest::kRightButton, [&] { return menu->isVisible(); }));
//     qvUITest::click(window->ui->closeButton);
//     qvUITest::clickThroughMenus(window, {{[&] { return trayMenu; }, "Help"}, ...});
//     QImage seen = area.iconOnScreen();
//     EXPECT_GT(qvUITest::seenOnScreen(window->ui->map_pin_image), 0.5);
//     qvUITest::typeInto(window->ui->email_edit, "bob@example.com");
//     qvUITest::pressKey("Return");
//
// A click made while a menu of the program is up never reaches what lies under the pointer: the
// menu's grab takes it, and closes the menu. Click only once the menus a step opened are closed.
// And a menu opened while the program is about to turn inactive closes again at once: a window
// that had the keyboard focus and was hidden (the window closed from the tray icon, a menu
// closed) keeps it in Qt until Qt's X11 plugin, having waited 400 ms for the focus to come to
// another of the program's windows, turns the program inactive, and an inactive program closes
// every menu it shows. The clicks that start a step (click, clickIcon) wait for that first.
//
// A test of real clicks asks for them (QV_REQUIRE_CLICKS, or QV_REQUIRE_DESKTOP for the tray
// icon too), which asks for the X server (QV_REQUIRE_X_SERVER, qvTESTQt.h): it is written in a
// source file of the program's part declared XVFB. GUI thread only.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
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
#include <QWindow>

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

// True once no hidden window of the program holds the keyboard focus: the program has taken in
// that its focused window went away (it is inactive, or another of its windows has the focus).
// False when that has not come within the time given.
inline bool waitForFocusSettled() {
    constexpr int kSettleMs = 5000;  // Qt's 400 ms and the X server's events, on a busy machine
    return QTest::qWaitFor(
        [] {
            const QWindow* focus = QGuiApplication::focusWindow();
            return focus == nullptr || focus->isVisible();
        },
        kSettleMs);
}

// Clicks the middle of a widget that is on the screen.
inline void click(QWidget* widget, int button = kLeftButton) {
    (void)waitForFocusSettled();  // judged by what the click brings
    clickAt(widget->mapToGlobal(widget->rect().center()), button);
}

// The share of a widget's own opaque pixels, as it draws itself (with its children, without what
// lies over it), that the screen shows unchanged where the widget stands: near 1 when a person
// sees it whole, near 0 when it is not drawn there or something else is drawn over it.
inline double seenOnScreen(QWidget* widget) {
    const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, at.x(), at.y(), own.width(), own.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    if (screen.size() != own.size()) return 0;
    int opaque = 0;
    int same = 0;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            const QRgb pixel = own.pixel(x, y);
            if (qAlpha(pixel) != 255) continue;
            ++opaque;
            same += (screen.pixel(x, y) & 0xffffff) == (pixel & 0xffffff);
        }
    }
    return opaque == 0 ? 0 : static_cast<double>(same) / opaque;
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
// exec has a loop of its own): each step waits for its menu to be on the screen (a menu Qt has
// shown but the X server not yet mapped takes no click), then clicks its entry; an entry that
// opens a submenu is clicked again when, two seconds on, its submenu has not shown while its
// menu still does. Call it before the click that opens the first menu; it ends after the last
// entry (a timer of `owner`, gone with it).
struct MenuStep {
    std::function<QMenu*()> menu;
    QString entry;
};
inline void clickThroughMenus(QObject* owner, std::vector<MenuStep> steps) {
    struct Walk {
        size_t next = 0;
        QAction* opening = nullptr;  // a submenu's entry clicked, until the submenu shows
        QElapsedTimer since;
    };
    auto* walker = new QTimer(owner);
    auto walk = std::make_shared<Walk>();
    QObject::connect(walker, &QTimer::timeout, [walker, steps, walk] {
        if (walk->opening != nullptr) {
            if (walk->opening->menu()->isVisible()) {
                walk->opening = nullptr;
            } else if (walk->since.elapsed() > 2000) {
                walk->opening = nullptr;
                --walk->next;  // its entry again
            } else {
                return;
            }
        }
        if (walk->next == steps.size()) return walker->deleteLater();
        QMenu* menu = steps[walk->next].menu();
        if (menu == nullptr || !menu->isVisible() || menu->windowHandle() == nullptr ||
            !menu->windowHandle()->isExposed()) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() != steps[walk->next].entry) continue;
            ++walk->next;
            if (action->menu() != nullptr) {
                walk->opening = action;
                walk->since.start();
            }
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

    // This program's icon window docked in the area and shown there (window 0 while there is
    // none): an icon the area has taken but not yet shown takes no click.
    qvTEST::XClient::ProcessWindow dockedIcon() {
        qvTEST::XClient::ProcessWindow icon{};
        for (const auto& w : x_.windowsOfProcess(QCoreApplication::applicationPid())) {
            if (!w.topLevel && w.viewable && w.width > 0) icon = w;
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

    // Clicks the docked icon with the button, then waits for `done`: what the click itself
    // brings (the menu opening, the window shown), not what the test does after it. Qt may make
    // the icon's window again once the area has answered, so a click that met a window on its way
    // out is made again on the one docked then (at most five clicks, each given two seconds);
    // never once a menu of the program is up, as the menu's grab would take the click and close
    // the menu the first click opened. False, with no click, while a menu of the program is up.
    // The first click waits until the focus of a window hidden by the step before has settled (a
    // menu opened before then is closed again as the program turns inactive).
    bool clickIcon(int button, const std::function<bool()>& done) {
        if (QApplication::activePopupWidget() != nullptr) return false;
        (void)waitForFocusSettled();  // judged by what the click brings
        for (int attempt = 0; attempt < kIconClicks && !done(); ++attempt) {
            if (!waitForIcon()) return false;
            const auto icon = dockedIcon();
            clickAt(QPoint(icon.x + icon.width / 2, icon.y + icon.height / 2), button);
            const auto menuUp = [] { return QApplication::activePopupWidget() != nullptr; };
            (void)QTest::qWaitFor([&] { return done() || menuUp(); }, kClickMs);  // judged below
            if (menuUp()) break;
        }
        return QTest::qWaitFor(done, kClickEffectMs);
    }

private:
    static constexpr int kIconClicks = 5;
    static constexpr int kClickMs = 2000;         // for a click to show that it arrived
    static constexpr int kClickEffectMs = 20000;  // for what the click brings, on a busy machine

    qvTEST::XClient x_;
    QProcess trayer_;
    bool ready_ = false;
};

}  // namespace qvUITest

#define QV_REQUIRE_CLICKS() QV_SKIP_IF_MISSING(::qvUITest::clicksMissing())
#define QV_REQUIRE_DESKTOP() QV_SKIP_IF_MISSING(::qvUITest::desktopMissing())
