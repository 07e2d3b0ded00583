// A client program for the sign-in journey test: the real qvUI::Application (start-up waits and
// the tray tool left out, the service-failure box printed) against the web API named by
// QV_API_HOST, trusting the test CA in QV_JOURNEY_CA. Once the saved account is restored and the
// sign-in page is up, it types QV_JOURNEY_EMAIL and QV_JOURNEY_PASSWORD and clicks "SIGN IN", like a
// user: on an X server with xdotool, key by key and with the pointer (qvUIRealClicks.h), offscreen
// with Qt's test events. Where the client starts with the welcome page (a first-use start,
// QV_FIRSTUSE=1), it first clicks the page's "Sign In". With QV_JOURNEY_SIGN_OUT_FIRST=1 the
// saved session signs in by itself first, and once its first usage report and feature status are
// in, the user signs out with the window's gear menu ("Settings", "Sign out (<address>)") before
// typing. Every line it prints is an event:
//   "restored <subscriber>", "page <name>", "offered <the page's address before the typing>",
//   "not typed: <field>", "not shown: the window", "clicked", "LoggedIn", "LoggedOut", "box <title>",
//   "timeout: <what the sign-in page shows>", "exit <code>"
// It quits two seconds after the account machine reached LoggedIn from the typed sign-in (the
// save reaches the service).
// With QV_JOURNEY_OPEN_UPGRADE=1 it then clicks the upgrade button instead, prints
// "message <text>" once a message about the link shows, and quits. With QV_JOURNEY_AWAIT_VPN=1 it
// waits instead until the client, signed in, starts the VPN (after its region list and its
// tunnel driver check): it prints "Connecting" and quits (the start cancelled). A message box
// that shows (the client's own, such as the tunnel driver's failure) is printed as
// "box <title>" and closed. With QV_JOURNEY_NEW_ADDRESS=<address> it changes the account's
// address instead, as the user does on the add-device page (the Rewards tab, the add-device
// reward, Update, the address typed, OK, Submit), prints "address updated" once the window says
// so, signs out with the tray menu's "Sign out (<address>)", prints "LoggedOut" and quits two
// seconds later. Without QV_JOURNEY_PASSWORD nothing is typed: a saved session signs in by itself.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qvAPIHosts.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvNETCertificateManager.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "qvUIRealClicks.h"
#include "ui_qvUIMainMenu.h"

namespace {

void print(const std::string& line) { std::cout << line << std::endl; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Quits once the connection machine has left Disconnected: the client asked the service to connect.
void awaitVPNStart(qvUI::Application::Impl& impl) {
    auto* poll = new QTimer(&impl);
    QObject::connect(poll, &QTimer::timeout, &impl, [&impl, poll] {
        if (!impl.connections.isConnecting() && !impl.connections.isConnected()) return;
        poll->stop();
        print("Connecting");
        QCoreApplication::quit();
    });
    poll->start(20);
}

// Prints every message box once it shows and closes it, as its reader would.
void watchMessageBoxes(QObject* owner) {
    auto* watch = new QTimer(owner);
    QObject::connect(watch, &QTimer::timeout, owner, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr || !box->isVisible()) continue;
            print("box " + box->windowTitle().toStdString());
            box->close();
        }
    });
    watch->start(50);
}

// Steps taken one after another, each once its condition holds: a user's way through pages
// whose answers come from the web API.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};
void takeSteps(QObject* owner, std::vector<Step> steps) {
    auto* timer = new QTimer(owner);
    auto next = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, steps, next] {
        if (*next == steps.size()) return timer->stop();
        if (steps[*next].ready()) steps[(*next)++].act();
    });
    timer->start(20);
}

QAction* signOutEntry(qvUI::Application::Impl& impl) {
    for (QAction* settings : impl.menu.menu()->actions()) {
        if (settings->menu() == nullptr || settings->text() != "Settings") continue;
        for (QAction* entry : settings->menu()->actions()) {
            if (entry->text().startsWith("Sign out")) return entry;
        }
    }
    return nullptr;
}

void changeAddressThenSignOut(qvUI::Application::Impl& impl, const QString& address) {
    Ui_qvUIMainMenu* ui = impl.mainMenu.ui;
    impl.mainMenu.show();
    const auto on = [ui](QWidget* page) {
        return [ui, page] { return ui->free_reward_stackedWidget->currentWidget() == page; };
    };
    const auto addDevice = [ui]() -> QListWidgetItem* {
        for (int row = 0; row < ui->free_reward_list->count(); ++row) {
            QListWidgetItem* item = ui->free_reward_list->item(row);
            if (item->statusTip() == "add_device") return item;
        }
        return nullptr;
    };
    takeSteps(&impl, {
        {[] { return true; }, [ui] { ui->free_rewards->click(); }},
        {[addDevice] { return addDevice() != nullptr; },
         [ui, addDevice] { emit ui->free_reward_list->itemClicked(addDevice()); }},
        {on(ui->free_reward_add_device_v3), [ui] { ui->free_reward_add_device_v3_update->click(); }},
        {on(ui->free_reward_update_email),
         [ui, address] {
             QTest::keyClicks(ui->free_reward_update_email_address, address);
             ui->free_reward_update_email_ok->click();
         }},
        {on(ui->free_reward_update_email_confirm), [ui] { ui->free_reward_update_email_confirm_submit->click(); }},
        {[ui] { return ui->free_reward_add_device_v3_update->text() == "Email address updated!"; },
         [&impl] {
             print("address updated");
             signOutEntry(impl)->trigger();
         }},
        {[&impl] { return impl.logins.isLoggedOut(); },
         [] {
             print("LoggedOut");
             QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
         }},
    });
}

// The user's hands: a person's on an X server (the pointer and the keys, with xdotool), Qt's test
// events offscreen.
bool onXServer() { return QGuiApplication::platformName() == "xcb"; }

void press(QAbstractButton* button) {
    if (onXServer()) {
        qvUITest::click(button);
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// True once the field holds the text.
bool type(QLineEdit* field, const QString& text) {
    if (onXServer()) return qvUITest::typeInto(field, text);
    field->clear();
    QTest::keyClicks(field, text);
    return field->text() == text;
}

// What the sign-in page shows, for a run that timed out: which page, its message, what the fields
// hold (the password's length only) and the SIGN IN button.
std::string signInPageState(qvUI::Application::Impl& impl) {
    const Ui_qvUIMainMenu* form = impl.mainMenu.ui;
    return "page " + impl.currentPageName().toStdString() + ", status \"" + form->login_status->text().toStdString() +
           "\", email \"" + form->email_edit->text().toStdString() + "\", password of " +
           std::to_string(form->password_edit->text().size()) + ", sign-in " +
           (form->login_signin_btn->isEnabled() ? "enabled" : "disabled") + " \"" +
           form->login_signin_btn->text().toStdString() + "\"";
}

// The gear's menu, "Settings", "Sign out (<address>)", on the window shown.
void signOutWithTheGear(qvUI::Application::Impl& impl) {
    impl.mainMenu.show();
    if (!onXServer()) {
        signOutEntry(impl)->trigger();
        return;
    }
    QMenu* menu = impl.menu.menu();
    const QString entry = "Sign out (" + QString::fromStdString(impl.account.subscriberID().text()) + ")";
    qvUITest::clickThroughMenus(&impl, {{[menu] { return menu; }, "Settings"},
                                        {[menu] { return qvUITest::submenu(menu, "Settings"); }, entry}});
    if (!QTest::qWaitForWindowExposed(&impl.mainMenu)) print("not shown: the window");
    qvUITest::click(impl.mainMenu.ui->settings);
}

// The user's way to the typed sign-in and the sign-in itself: the saved session's sign-out first
// (QV_JOURNEY_SIGN_OUT_FIRST), or the welcome page's "Sign In" where the client starts on it (a
// first-use start), then the sign-in page once it is up; `typed` is set once SIGN IN is clicked.
std::vector<Step> typedSignIn(qvUI::Application::Impl& impl, std::shared_ptr<bool> typed) {
    Ui_qvUIMainMenu* form = impl.mainMenu.ui;
    const auto shows = [&impl](const QString& page) {
        return [&impl, page] { return impl.mainMenu.isVisible() && impl.currentPageName() == page; };
    };
    std::vector<Step> steps;
    if (environment("QV_JOURNEY_SIGN_OUT_FIRST") == "1") {
        // Signed in, and the account's first usage report and feature status are in: until they
        // come, the tray menu gains entries above "Settings" (the upgrade, the features), so a
        // click aimed at one entry may land on another, one that starts the VPN.
        const auto settled = [&impl] {
            const qvUI::AccountState& state = impl.session.state();
            return impl.logins.isLoggedIn() && state.usage && state.features;
        };
        steps.push_back({settled,
                         [&impl] {
                             print("LoggedIn");
                             signOutWithTheGear(impl);
                         }});
        steps.push_back({[&impl] { return impl.logins.isLoggedOut(); }, [] { print("LoggedOut"); }});
    } else if (environment("QV_FIRSTUSE") == "1") {
        steps.push_back({shows("welcomePage"), [form] {
                             print("page welcomePage");
                             press(form->loginButton);
                         }});
    }
    const auto pageUp = shows("loginPage");
    steps.push_back({[pageUp, form] { return pageUp() && form->login_signin_btn->isEnabled(); },
                     [&impl, form, typed] {
                         print("page " + impl.currentPageName().toStdString());
                         print("offered " + form->email_edit->text().toStdString());
                         if (!type(form->email_edit, QString::fromStdString(environment("QV_JOURNEY_EMAIL")))) {
                             print("not typed: email");
                         }
                         if (!type(form->password_edit, QString::fromStdString(environment("QV_JOURNEY_PASSWORD")))) {
                             print("not typed: password");
                         }
                         press(form->login_signin_btn);
                         *typed = true;
                         print("clicked");
                     }});
    return steps;
}

// Clicks the upgrade button (its page is signed in with a one-time token); prints the message
// that shows when the page cannot be opened, and quits.
void openUpgradePage(qvUI::Application::Impl& impl) {
    QPushButton* upgrade = impl.mainMenu.ui->upgrade_btn;
    QCursor::setPos(upgrade->mapToGlobal(upgrade->rect().center()));  // where a user's click is
    upgrade->click();
    print("clicked upgrade");
    auto* message = new QTimer(&impl);
    QObject::connect(message, &QTimer::timeout, &impl, [message] {
        if (!QToolTip::isVisible()) return;
        message->stop();
        print("message " + QToolTip::text().toStdString());
        QCoreApplication::quit();
    });
    message->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    qvUI::ApplicationEnvironment outside;
    outside.criticalBox = [](const QString& title, const QString&) { print("box " + title.toStdString()); };
    outside.runTrayTool = [] {};
    qvUI::Application application(argc, argv, [](int) {}, outside);
    qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), environment("QV_JOURNEY_CA"));
    qvUI::Application::Impl& impl = application.impl();
    application.initApp(argc, argv);
    impl.reachability.stop();  // the verdict comes from here, not from this machine's network

    QObject::connect(&impl, &qvUI::Application::Impl::aboutToRestore, &impl, [&impl](const qvACC::VPN::AccountsContainer&) {
        print("restored " + impl.accounts.latestLoggedIn()->subscriberID().text());
    });
    // The typed sign-in, when there is one; the watch below waits for its LoggedIn.
    const bool typing = !environment("QV_JOURNEY_PASSWORD").empty();
    auto typed = std::make_shared<bool>(!typing);
    if (typing) takeSteps(&impl, typedSignIn(impl, typed));
    auto* watch = new QTimer(&impl);
    QObject::connect(watch, &QTimer::timeout, &impl, [&impl, watch, typed] {
        if (!*typed || !impl.logins.isLoggedIn()) return;
        watch->stop();
        print("LoggedIn");
        if (environment("QV_JOURNEY_OPEN_UPGRADE") == "1") {
            openUpgradePage(impl);
        } else if (environment("QV_JOURNEY_AWAIT_VPN") == "1") {
            awaitVPNStart(impl);
        } else if (!environment("QV_JOURNEY_NEW_ADDRESS").empty()) {
            changeAddressThenSignOut(impl, QString::fromStdString(environment("QV_JOURNEY_NEW_ADDRESS")));
        } else {
            QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
        }
    });
    watch->start(20);
    watchMessageBoxes(&impl);
    QTimer::singleShot(0, &impl, [&impl] { emit impl.reachability.connectionAvailable(); });
    QTimer::singleShot(40000, qApp, [&impl] {
        print("timeout: " + signInPageState(impl));
        QCoreApplication::exit(3);
    });
    const int code = application.exec();
    print("exit " + std::to_string(code));
    return qvCOR::AsyncTaskThreadPool::endOfMain(code);
}
