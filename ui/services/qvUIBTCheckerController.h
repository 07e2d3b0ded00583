#pragma once
// qvUI::BTCheckerController: tells the client whether a BitTorrent (or similar peer-to-peer)
// program runs on this machine, and which. It looks for known program names among the running
// processes of every user (qvOS::ProcessEnumerator: every process by its program, command line
// and command name, so another user's daemon and an interpreter's script too), then for known
// window classes, and then for the known program names, among the desktop's top-level windows
// (qvOS::WindowClassEnumerator: a Linux program's window class is its name), and names the
// program from its table of display names.
// The lists name Windows programs ("qbittorrent.exe"): the enumerators match them without
// ".exe", in any letter case, and as the Linux programs of the same client ("qbittorrent-nox";
// qvOSListedNames.h). The tables themselves keep the names as listed.
//
// The names come from a built-in table; after sign-in the web API's list replaces them
// (performTorrentListRequest, again every 24 hours). A served list is applied only when the
// request fully succeeded (no network error, HTTP 200, no proxy CONNECT error, status 0) and
// names at least one program or window; otherwise the names in use stay. The display-name
// table keeps every pair ever registered; the first display name registered for a name wins.
// Display names from the server are outside input: richTextName() escapes them for rich text.
//
// Once started, the check runs 1 second later, then every 30 seconds, and each check emits
// exactly one of torrentClientDetected() and torrentClientNotFound().
//
// Owned by the application object (no parent). Timers, checks and the name tables live on the
// GUI thread; the list request runs on the shared pool and hands its result to the GUI thread
// through `tasks_` (a request still running when the controller goes is checked and logged on
// arrival, and its list dropped).
#include <QObject>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "qvOSProcessEnumerator.h"
#include "qvOSWindowClassEnumerator.h"
#include "qvUIOneShotTimer.h"
#include "qvUIWindowTasks.h"

namespace qvACC {
class TorrentRequest;
struct TorrentClientList;
namespace VPN {
class Account;
}
}  // namespace qvACC

namespace qvUI {

class NotificationManager;
class SystemIconViewController;

class BTCheckerController : public QObject {
    Q_OBJECT
public:
    using NameSet = std::set<std::string>;

    static constexpr int kFirstCheckSeconds = 1;
    static constexpr int kCheckIntervalSeconds = 30;
    static constexpr int kListIntervalMs = 86400000;

    // What tests replace: the process table, the windows and the two timers (empty members
    // mean the real ones).
    struct Seams {
        std::shared_ptr<const qvOS::ProcessSource> processes;
        std::shared_ptr<const qvOS::WindowSource> windows;
        std::unique_ptr<OneShotTimer> checkTimer;
        std::unique_ptr<OneShotTimer> listTimer;
    };

    // Keeps only the account (its API token signs the list request).
    BTCheckerController(NotificationManager* notifications, SystemIconViewController* trayIcon,
                        qvACC::VPN::Account* account);
    BTCheckerController(NotificationManager* notifications, SystemIconViewController* trayIcon,
                        qvACC::VPN::Account* account, Seams seams);
    ~BTCheckerController() override;

    bool isTorrentClientRunning();
    // The display name of the running client, empty when none.
    std::string runningAppName();
    void startTorrentClientCheck();
    bool isTorrentCheckStarted() const { return checkStarted_; }
    // Starts the check timer unless it runs (the first check after 1 s, later ones 30 s apart).
    void startTimer();

    const NameSet& executableNames() const { return executableNames_; }
    const NameSet& windowClasses() const { return windowClasses_; }
    // The display name registered first for the name, or an empty text.
    std::string displayName(const std::string& name) const;
    // A display name as rich text: decoded as UTF-8, HTML-escaped.
    static QString richTextName(const std::string& displayName);

signals:
    void torrentClientDetected();
    void torrentClientNotFound();

public slots:
    void onNetworkErrorOccurred();
    void performTorrentListRequest();

private slots:
    void performTorrentClientCheck();
    void performTorrentClientAPICall();

private:
    using Client = std::pair<std::string, std::string>;  // (name, display name)

    void addClient(const std::string& name, const std::string& display, NameSet& names);
    void registerBuiltInClients();
    // On the pool thread: checks and logs the finished request; true when its list may replace
    // the names in use.
    static bool onRequestSent(const qvACC::TorrentRequest& request);
    // On the GUI thread: replaces both name sets.
    void applyList(const qvACC::TorrentClientList& list);

    qvACC::VPN::Account* account_;
    bool firstRun_ = true;
    bool checkStarted_ = false;
    int checkInterval_ = kCheckIntervalSeconds;
    std::unique_ptr<OneShotTimer> checkTimer_;
    std::unique_ptr<OneShotTimer> listTimer_;
    qvOS::ProcessEnumerator processes_;
    NameSet executableNames_;
    std::list<Client> clients_;
    std::map<std::string, const Client*> index_;
    qvOS::WindowClassEnumerator windows_;
    NameSet windowClasses_;
    WindowTasks tasks_;  // the way back from the pool; closed first by the destructor
};

}  // namespace qvUI
