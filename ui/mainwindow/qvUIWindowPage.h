#pragma once
// qvUI::WindowPage: what a part of the main window that asks the web API for the account signed
// in works with: the window (the request check every completion runs first, which also reports
// a session the server ended), its form, the session of the account signed in
// (qvUIAccountSession.h), the window's tasks (the way back from the pool thread, closed first when
// the window goes) and the account whose session token the requests carry.
//
// The parts' texts translate in the window's context ("qvUI::MainMenu"), as they did when the
// window drew them itself.
#include <QCoreApplication>
#include <QString>

class Ui_qvUIMainMenu;

namespace qvACC {
namespace VPN {
class Account;
}
}  // namespace qvACC

namespace qvUI {

class AccountSession;
class MainMenu;
class WindowTasks;

struct WindowPage {
    MainMenu& window;
    Ui_qvUIMainMenu& ui;
    AccountSession& session;
    WindowTasks& tasks;
    qvACC::VPN::Account& account;

    static QString tr(const char* text) { return QCoreApplication::translate("qvUI::MainMenu", text); }
};

}  // namespace qvUI
