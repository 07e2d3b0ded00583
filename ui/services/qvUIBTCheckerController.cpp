/*
 * Looks for running BitTorrent clients by matching process names and window classes against two
 * name sets. The built-in entries fill those sets at construction, and a list fetched from the API
 * later replaces both. The check timer runs performTorrentClientCheck, first after
 * kFirstCheckSeconds and then every checkInterval_, and emits either detected or not found. The
 * list timer re-requests the list every kListIntervalMs, and a valid reply is posted back through
 * tasks_, which the destructor closes. Seams let a caller substitute the timers and the process
 * and window sources.
 */
#include "qvUIBTCheckerController.h"

#include <QDebug>

#include "qvACCTorrentClientListRequest.h"
#include "qvACCVPNAccount.h"
#include "qvAPIRequestTask.h"
#include "qvCORLog.h"

namespace qvUI {
namespace {

// display is the name shown to the user; name is the program name or window class that is matched.
struct BuiltInClient {
    const char* display;
    const char* name;
};

// Program names (registered in this order; a repeated name keeps its first display name).
// The byte 0xB5 is the micro sign of the single-byte name "µTorrent".
constexpr BuiltInClient kBuiltInPrograms[] = {
    {"ABC/YetABC", "abc.exe"},
    {"Azureus/Vuze/BitTyrant", "Azureus.exe"},
    {"Anomos", "ANOMOS.exe"},
    {"Aria2", "aria2c.exe"},
    {"BitComet", "BitComet.exe"},
    {"BitComet", "BitCometService.exe"},
    {"BitLord", "BitLord.exe"},
    {"BitSpirit", "BitSpirit.exe"},
    {"BitTornado", "btdownloadgui.exe"},
    {"BitTorrent 3.3.1", "BitTorrent.exe"},
    {"BitTorrent", "utorrentie.exe"},
    {"Deluge", "deluge.exe"},
    {"FlashGet", "flashget.exe"},
    {"FlashGet3", "FlashGet3.exe"},
    {"Free Download Manager", "fdm.exe"},
    {"FrostWire", "FrostWire.exe"},
    {"G3 Bittorrent", "g3torrent.exe"},
    {"GreedyTorrent", "GTor.exe"},
    {"Hadouken", "hadouken.exe"},
    {"HALite", "Halite.exe"},
    {"Limewire", "LimeWire.exe"},
    {"MakeTorrent", "maketorrent.exe"},
    {"MediaGet", "mediaget.exe"},
    {"Mediazup", "mediazup.exe"},
    {"MLDonkey", "mlnet.exe"},
    {"Miro", "Miro.exe"},
    {"Miro", "Miro_Downloader.exe"},
    {"Miro", "Miro_Helper.exe"},
    {"NeoLoader", "NeoLoader.exe"},
    {"ntorrent", "nTorrent.exe"},
    {"Utorrent", "uTorrent.exe"},
    {"OneSwarm", "OneSwarm.exe"},
    {"Patchy", "Patchy.exe"},
    {"Popcorn Time", "nw.exe"},
    {"Popcorn Time", "PopcornTimeDesktop.exe"},
    {"qBittorent", "qbittorrent.exe"},
    {"Rufus", "rufux.exe"},
    {"Shareaza/ShareZa", "Shareaza.exe"},
    {"Tixati", "tixati.exe"},
    {"Tonido", "tonido.exe"},
    {"Torrentopia", "TORREN~1.exe"},
    {"Torrent2Exe", "T2E.exe"},
    {"Torium", "torium.exe"},
    {"TotalD", "TotalD.exe"},
    {"Transmission-Qt", "transmission-qt.exe"},
    {"Tribler", "tribler.exe"},
    {"Vermin", "varmint.exe"},
    {"Vuze Leap", "VuzeLeap.exe"},
    {"Wyzo", "wyzo.exe"},
    {"Xunlei", "Thunder.exe"},
    {"Xunlei", "ThunderFW.exe"},
    {"Xunlei", "ThunderPlatform.exe"},
    {"Yet Another u Torrent", "Yet Another u Torrent.exe"},
    {"turbobt", "turbobt.exe"},
    {"uTorrent", "\xB5Torrent.exe"},
    {"uTorrent", "uTorrent.exe"},
    {"uTorrent", "utorrentie.exe"},
};

// Window classes.
constexpr BuiltInClient kBuiltInWindows[] = {
    {"BitTorrent", "BT4823DF041B09"},
    {"Tixati", "ewindow384244304"},
    {"uTorrent", "\xB5Torrent4823DF041B09"},
};

using TorrentTask = qvAPI::RequestTask<qvACC::TorrentRequest>;

}  // namespace

BTCheckerController::BTCheckerController(NotificationManager* notifications, SystemIconViewController* trayIcon,
                                         qvACC::VPN::Account* account)
    : BTCheckerController(notifications, trayIcon, account, Seams()) {}

// Each empty seam falls back to a Qt one-shot timer or the system process or window source.
BTCheckerController::BTCheckerController(NotificationManager*, SystemIconViewController*,
                                         qvACC::VPN::Account* account, Seams seams)
    : account_(account),
      checkTimer_(seams.checkTimer ? std::move(seams.checkTimer) : std::make_unique<QtOneShotTimer>()),
      listTimer_(seams.listTimer ? std::move(seams.listTimer) : std::make_unique<QtOneShotTimer>()),
      processes_(seams.processes ? seams.processes : qvOS::systemProcessSource()),
      windows_(seams.windows ? seams.windows : qvOS::systemWindowSource()) {
    // Registered here, so the sets are already filled when the first check runs.
    registerBuiltInClients();
}

BTCheckerController::~BTCheckerController() {
    // tasks_ is closed before the timers stop, so a list reply that is still in flight is no
    // longer applied.
    tasks_.close();
    checkTimer_->stop();
    listTimer_->stop();
}

void BTCheckerController::registerBuiltInClients() {
    // Programs are registered before windows, and both share index_, so a name found in both lists
    // keeps its program display name.
    for (const BuiltInClient& client : kBuiltInPrograms) addClient(client.name, client.display, executableNames_);
    for (const BuiltInClient& client : kBuiltInWindows) addClient(client.name, client.display, windowClasses_);
}

void BTCheckerController::addClient(const std::string& name, const std::string& display, NameSet& names) {
    clients_.emplace_front(name, display);
    names.insert(name);
    // The pair lives in clients_ and index_ points at it, so stored pairs must stay put while new
    // ones are added. Because emplace never overwrites, a name the server sends again keeps its
    // first display name, including a built-in one.
    index_.emplace(name, &clients_.front());  // an existing entry keeps its first pair
}

std::string BTCheckerController::displayName(const std::string& name) const {
    const auto found = index_.find(name);
    // An unknown name gives an empty string.
    return found == index_.end() ? std::string() : found->second->second;
}

QString BTCheckerController::richTextName(const std::string& displayName) {
    // Escaped so a display name is shown literally in rich text: "A&B" becomes "A&amp;B".
    return QString::fromStdString(displayName).toHtmlEscaped();
}

bool BTCheckerController::isTorrentClientRunning() {
    // Each call takes a fresh snapshot of the processes.
    processes_.clear();
    processes_.refresh();
    if (processes_.isAnyRunning(executableNames_)) {
        QV_LOG_DEBUG(kLog, "Known BT client found");
        return true;
    }
    // Windows are scanned only when no listed process is running.
    windows_.clear();
    windows_.refresh();
    // A Linux program's window class is its name ("qBittorrent", "Deluge"), so the listed
    // programs are looked for among the windows too, after the listed classes.
    if (windows_.containsAny(windowClasses_) || windows_.containsAny(executableNames_)) {
        QV_LOG_DEBUG(kLog, "Known BT client found");
        return true;
    }
    return false;
}

std::string BTCheckerController::runningAppName() {
    QV_LOG_INFO(kLog, "Performing BT client lookup");
    processes_.clear();
    processes_.refresh();
    std::string found = processes_.firstRunning(executableNames_);
    if (found.empty()) {
        windows_.clear();
        windows_.refresh();
        found = windows_.firstFound(windowClasses_);
        if (found.empty()) found = windows_.firstFound(executableNames_);
    }
    // A name that was found but has no index_ entry also gives an empty string.
    return found.empty() ? std::string() : displayName(found);
}

void BTCheckerController::startTorrentClientCheck() {
    QV_LOG_DEBUG(kLog, "Starting torrent client detection");
    checkStarted_ = true;
    startTimer();
}

void BTCheckerController::startTimer() {
    // Returns at once if the timer is already active, so repeated calls do not restart the
    // countdown.
    if (checkTimer_->isActive()) return;
    // With firstRun_ set the first wait is kFirstCheckSeconds; after that it is checkInterval_
    // seconds, and start() takes milliseconds.
    const int seconds = firstRun_ ? kFirstCheckSeconds : checkInterval_;
    qDebug() << "interval: " << seconds << " seconds";
    checkTimer_->start(seconds * 1000, [this] { performTorrentClientCheck(); });
}

void BTCheckerController::performTorrentClientCheck() {
    // The check timer repeats: the first check re-arms it at the full interval, every later one
    // keeps it going.
    if (firstRun_) {
        firstRun_ = false;
        // Stopping the timer on the first run forces the re-arm below, so the next check runs
        // after the full interval.
        checkTimer_->stop();
    }
    // The timer is re-armed before the scan, so a slow scan does not push back the next check.
    if (!checkTimer_->isActive()) {
        checkTimer_->start(checkInterval_ * 1000, [this] { performTorrentClientCheck(); });
    }
    if (isTorrentClientRunning()) {
        QV_LOG_INFO(kLog, "===emit torrentClientDetected=====");
        emit torrentClientDetected();
    } else {
        emit torrentClientNotFound();
    }
}

void BTCheckerController::onNetworkErrorOccurred() { performTorrentListRequest(); }

void BTCheckerController::performTorrentClientAPICall() {
    QV_LOG_INFO(kLog, "Torrent client list api TIMEOUT ");
    performTorrentListRequest();
}

void BTCheckerController::performTorrentListRequest() {
    // Runs before the account check, so the list timer stays armed even with no account. Every
    // call, including one made after a network error, makes sure a repeat is pending.
    if (!listTimer_->isActive()) listTimer_->start(kListIntervalMs, [this] { performTorrentListRequest(); });
    QV_LOG_INFO(kLog, "BTCheckerController::performTorrentListRequest");
    if (account_ == nullptr) return;
    // The API token is read at the time of each request.
    auto task = std::make_shared<TorrentTask>(std::make_shared<qvACC::TorrentRequest>(account_->apiToken()));
    // Connected before the start: a fast reply must not finish unheard. The request is not
    // cancelled when the controller goes: its reply is still checked, and its list dropped.
    const auto handOver = tasks_.whileOpen([this](const qvACC::TorrentClientList& list) {
        // The list is copied into the posted work and applied later by applyList.
        tasks_.post([this, list] { applyList(list); });
    });
    task->finished.connect([handOver](qvACC::TorrentRequest& request) {
        // Only a reply that passes onRequestSent is handed over; a failed one leaves the current
        // names in use.
        if (onRequestSent(request)) handOver(request.clients());
    });
    task->start();
}

bool BTCheckerController::onRequestSent(const qvACC::TorrentRequest& request) {
    QV_LOG_INFO(kLog, "===BTCheckerController::onRequestSent====");
    const qvAPI::Request& sent = request.request();
    // Any transport failure rejects the reply: an HTTP 503, for example, returns false.
    if (sent.networkCode() != 0 || sent.httpStatus() != 200 || sent.connectStatus() != 0) {
        QV_LOG_DEBUG(kLog, "Torrent client list request failed " << sent.networkCode() << " " << sent.httpStatus()
                                                                  << " " << sent.connectStatus());
        return false;
    }
    QV_LOG_INFO(kLog, "Request succes ");
    const qvACC::TorrentClientList& list = request.clients();
    // One non-empty set is enough. A reply with window names but no program names passes, and once
    // applied leaves no program names to match.
    if (sent.statusCode() != qvAPI::kStatusSuccess || (list.exeNames.empty() && list.windowNames.empty())) {
        // An API error or an unreadable reply names nothing: the names in use stay.
        QV_LOG_WARN(kLog, "Torrent client list not applied (status " << sent.statusCode() << ", "
                                                                     << list.exeNames.size() << " programs, "
                                                                     << list.windowNames.size() << " windows)");
        return false;
    }
    return true;
}

void BTCheckerController::applyList(const qvACC::TorrentClientList& list) {
    NameSet windows;
    // New sets are built apart and swapped in whole, so the built-in names are replaced rather
    // than merged, while their display names stay in index_.
    for (const auto& pair : list.windowNames) addClient(pair.first, pair.second, windows);
    windowClasses_.swap(windows);
    NameSet programs;
    for (const auto& pair : list.exeNames) addClient(pair.first, pair.second, programs);
    executableNames_.swap(programs);
}

}  // namespace qvUI
