/*
 * Keeps the region list and the region menu in step for both the tray and the window. A timer, a
 * menu opened after a failed load, or a caller starts performGeoListRequest. It sends a geo
 * request carrying the hashed device id through tasks and has setRegionList run afterwards on the
 * GUI thread. setRegionList keeps a usable list and calls initMenu, which rebuilds the entries
 * below the automatic one from regions, the session's chosen region and the busy, online and
 * bandwidth state. A picked entry, or selectRegion, reaches onGeoRegionSelection, which posts the
 * switching pop-up and emits regionSelected; setupMenu must run first for the automatic entry to
 * exist.
 */
#include "qvUIRegionController.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvCORSha1.h"
#include "qvGEORequest.h"
#include "qvUIAccountSession.h"
#include "qvUIInAppNotifyController.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUIMenuOnScreen.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUISettings.h"
#include "qvUIWindowTasks.h"

namespace qvUI {
namespace {

// The country code of the optimized region. It is placed alone between the two separators and
// compared with the session's region to check it.
constexpr char kOptimizedCode[] = "ZZ";
// A pop-up of this kind stays kSwitchPopupMs; any other kind stays kOtherPopupMs.
constexpr int kSwitchPopupKind = 1;
constexpr int kSwitchPopupMs = 3000;
constexpr int kOtherPopupMs = 5000;
// Pixel offsets for placing the pop-up: the gap to the screen's usable bottom-right corner, then
// an extra downward shift.
constexpr int kPopupMargin = 20;
constexpr int kPopupDrop = 410;

// The tray menu answers whether torrents are allowed once it knows the account's features; a
// tray menu without that answer allows none.
template <class Menu>
auto askTorrentAllowed(Menu* menu, int) -> decltype(bool(menu->isTorrentAllowed())) {
    // The int overload wins for the literal 0 whenever menu->isTorrentAllowed() compiles to
    // something convertible to bool; otherwise only the long overload is viable and answers false.
    return menu->isTorrentAllowed();
}
template <class Menu>
bool askTorrentAllowed(Menu*, long) {
    return false;
}

// Strings are looked up under the context "RegionController::Impl", so that is the context
// translations must use.
QString implText(const char* text) { return QCoreApplication::translate("RegionController::Impl", text); }

}  // namespace

struct RegionController::Impl {
    Impl(RegionController* controller, qvACC::VPN::Account* account, AccountSession& session,
         NotificationManager* notifications, MenuController* menu, SystemIconViewController* tray,
         InAppNotifyController* inApp);
    ~Impl();

    void performGeoListRequest();
    void setRegionList(const std::shared_ptr<qvGEO::Request>& request);
    void initMenu();
    void menuOpening();
    void addListNotice(bool loading);
    void clearRegionActions();
    void addRegionAction(const qvGEO::RegionPtr& region, bool checked, bool enabled);
    QAction* actionForCountry(const std::string& code) const;
    void showSwitchingNotification(const QString& title, const QString& message, bool cancelEarlier, int kind);
    void restartTimer();

    InAppNotifyController* inApp;
    MainMenu* window = nullptr;  // not owned; null until the application links it
    MenuController* menu;
    RegionController* controller;
    qvACC::VPN::Account* account;
    AccountSession& session;
    // Kept sorted by name by initMenu; it is only replaced by a usable reply and never cleared, so
    // one good list lasts through later failures.
    std::vector<qvGEO::RegionPtr> regions;
    NotificationManager* notifications;
    SystemIconViewController* tray;
    // One menu object serves both the window's button and the tray's "Select a region".
    QMenu regionMenu;
    QTimer refreshTimer;
    int refreshSeconds = 0;
    // Every entry initMenu removes and rebuilds, including separators and the notice; the
    // automatic entry is not in it, so it survives rebuilds.
    QVector<QAction*> actions;
    QAction* automatic = nullptr;
    // busy, online and the bandwidth query only enable or disable entries when initMenu next runs.
    bool busy = false;
    bool online = true;
    // The region list: a request out (asking), or the last one ended without a list while none
    // is held (listFailed). A menu that opens then asks again and says so.
    bool asking = false;
    bool listFailed = false;
    MenuQueries queries;
    // The way back from the pool thread; closed first by the destructor, so a reply arriving
    // later finds nobody to hand the list to.
    WindowTasks tasks;
};

RegionController::Impl::Impl(RegionController* controller, qvACC::VPN::Account* account, AccountSession& session,
                             NotificationManager* notifications, MenuController* menu, SystemIconViewController* tray,
                             InAppNotifyController* inApp)
    : inApp(inApp),
      menu(menu),
      controller(controller),
      account(account),
      session(session),
      notifications(notifications),
      tray(tray) {
    // Both queries read this->menu when called rather than at construction, so a menu controller
    // built later still answers; with no menu controller, both answer false.
    queries.isOverBandwidth = [this] { return this->menu != nullptr && this->menu->isOverBandwidth(); };
    queries.isTorrentAllowed = [this] { return this->menu != nullptr && askTorrentAllowed(this->menu, 0); };
    // The entries are checkable, so a click on the entry already checked unchecks it, and
    // onGeoRegionSelection then ignores it.
    QObject::connect(&regionMenu, &QMenu::triggered, controller, &RegionController::onGeoRegionSelection);
    QObject::connect(&refreshTimer, &QTimer::timeout, controller, &RegionController::performGeoListRequest);
    // The controller is the context, so the lambda is disconnected once the controller is
    // destroyed.
    QObject::connect(&regionMenu, &QMenu::aboutToShow, controller, [this] { menuOpening(); });
    // Its list, or the notice that it could not be loaded, comes while it shows.
    MenuOnScreen::keep(&regionMenu);
    // Only schedules the first refresh; no request is sent at construction.
    restartTimer();
}

RegionController::Impl::~Impl() { tasks.close(); }

void RegionController::Impl::restartTimer() {
    // The modulo keeps the value in 0..32767 whatever RAND_MAX is. The period is at most 89420 s,
    // so 89420000 ms still fits an int.
    refreshSeconds = RegionController::refreshIntervalSeconds(std::rand() % 32768);
    refreshTimer.start(refreshSeconds * 1000);
}

void RegionController::Impl::performGeoListRequest() {
    QV_LOG_INFO(kLog, "===performGeoListRequest===");
    const std::string deviceId = account->device().id().text();
    // Without a device id nothing is sent: the timer keeps its schedule and asking stays as it
    // was.
    if (deviceId.empty()) return;
    // A call from the timer or from a menu pushes the next automatic refresh a full new period
    // away.
    if (refreshTimer.isActive()) {
        refreshTimer.stop();
        restartTimer();
    }
    auto request = std::make_shared<qvGEO::Request>(Settings().locale(), qvCOR::Sha1::hexDigest(deviceId));
    asking = true;
    // The request is not cancelled when the controller goes; its reply is then dropped.
    tasks.start(
        request, [this, request](qvGEO::Request&) { tasks.post([this, request] { setRegionList(request); }); },
        WindowTasks::OnClose::RunToEnd);
}

void RegionController::Impl::setRegionList(const std::shared_ptr<qvGEO::Request>& request) {
    QV_LOG_INFO(kLog, "===setRegionList====");
    const qvAPI::Request& sent = request->request();
    const bool arrived = sent.networkCode() == 0 && sent.httpStatus() == 200 &&
                         (sent.connectStatus() == 0 || sent.connectStatus() == 200);
    // A reply that arrived but failed or named no region counts as arrived, yet leaves regions
    // untouched.
    const bool usable = arrived && sent.statusCode() == qvAPI::kStatusSuccess && !request->regions().empty();
    asking = false;
    if (usable) {
        regions = request->regions();
    } else {
        QV_LOG_INFO(kLog, "Region list empty -- using previous results.");
    }
    // Only true while no list has ever been held. After one good list, later failures leave it
    // false, so menu openings stop retrying.
    listFailed = regions.empty();
    if (listFailed) QV_LOG_WARN(kLog, "No region list: a region menu that opens asks again.");
    initMenu();
    // A reply that never arrived rebuilds the menu (to show the notice) but does not emit the
    // completion signal.
    if (!arrived) return;
    emit controller->setRegionListComplete();
}

void RegionController::Impl::clearRegionActions() {
    for (QAction* action : actions) {
        regionMenu.removeAction(action);
        // deleteLater rather than delete, since this can run inside the menu's own signals.
        action->deleteLater();
    }
    actions.clear();
}

void RegionController::Impl::addRegionAction(const qvGEO::RegionPtr& region, bool checked, bool enabled) {
    // A menu text's "&" marks a shortcut key: a name shows as it is written.
    QAction* action = regionMenu.addAction(QString::fromStdString(region->name()).replace('&', QStringLiteral("&&")));
    action->setData(QVariant::fromValue(region));
    action->setCheckable(true);
    action->setEnabled(enabled);
    action->setChecked(checked);
    actions.append(action);
}

void RegionController::Impl::initMenu() {
    QV_LOG_DEBUG(kLog, "====initMenu()====");
    // stable_sort keeps the server's order for equal names.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const qvGEO::RegionPtr& a, const qvGEO::RegionPtr& b) { return a->name() < b->name(); });
    clearRegionActions();
    // With every region entry disabled while busy, offline or over the allowance, a switch can
    // only be made through selectRegion.
    const bool enabled = !busy && online && !queries.isOverBandwidth();
    const std::string current = session.state().region;
    if (automatic != nullptr) {
        // An empty session region checks the automatic entry; otherwise it is unchecked, even if
        // no listed region matches.
        automatic->setChecked(current.empty());
        automatic->setEnabled(enabled);
    }
    // The search runs backwards, so if several entries carry kOptimizedCode, the last one in name
    // order is shown between the separators.
    const auto optimized = std::find_if(regions.rbegin(), regions.rend(),
                                        [](const qvGEO::RegionPtr& r) { return r->countryCode() == kOptimizedCode; });
    // This separator replaces the one setupMenu appended, which clearRegionActions has just
    // removed.
    actions.append(regionMenu.addSeparator());
    // The notice appears only while no regions are held; loading wins over failed while a request
    // is out.
    if (regions.empty() && (asking || listFailed)) addListNotice(asking);
    if (optimized != regions.rend()) addRegionAction(*optimized, current == kOptimizedCode, enabled);
    actions.append(regionMenu.addSeparator());
    for (const qvGEO::RegionPtr& region : regions) {
        if (region->countryCode() == kOptimizedCode) continue;
        addRegionAction(region, region->countryCode() == current, enabled);
    }
}

// Opening either region menu (the window's, the tray's) asks again for a list that could not be
// loaded, while no request is out.
void RegionController::Impl::menuOpening() {
    // The request is sent before the rebuild, so asking is already true and the notice reads
    // "Loading" (unless the device id is empty).
    if (listFailed && !asking) performGeoListRequest();
    initMenu();
}

// An entry that is no region: the list is being loaded, or could not be.
void RegionController::Impl::addListNotice(bool loading) {
    QAction* notice = regionMenu.addAction(loading ? implText("Loading the region list...")
                                                   : implText("The region list could not be loaded"));
    notice->setEnabled(false);
    actions.append(notice);
}

QAction* RegionController::Impl::actionForCountry(const std::string& code) const {
    // An empty code means the automatic choice. It is null if setupMenu has not run, and then
    // selectRegion("") returns false.
    if (code.empty()) return automatic;
    for (QAction* action : actions) {
        // Separators and the notice carry no region, so they yield null and are skipped.
        const qvGEO::RegionPtr region = action->data().value<qvGEO::RegionPtr>();
        if (region && region->countryCode() == code) return action;
    }
    return nullptr;
}

void RegionController::Impl::showSwitchingNotification(const QString& title, const QString& message, bool cancelEarlier,
                                                       int kind) {
    // Posted through tasks, so the pop-up is built later on the GUI thread, and never after the
    // destructor closes tasks.
    tasks.post([this, title, message, cancelEarlier, kind] {
        // Nothing shows while the window is visible; with no window linked, the pop-up always
        // shows.
        if ((window != nullptr && window->isVisible()) || notifications == nullptr) return;
        const NotificationWidget::Pointer popup = NotificationWidget::create(title, message, kind);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect placed = popup->rect();
            // Example: usable bottom-right (1919,1039), margin 20 → (1899,1019). A 300×100 popup
            // then gets top-left (1600,920), and the move places it at (1600,1330).
            placed.moveBottomRight(screen->availableGeometry().bottomRight() - QPoint(kPopupMargin, kPopupMargin));
            popup->move(placed.x(), placed.y() + kPopupDrop);
        }
        if (cancelEarlier) notifications->cancelAll();
        notifications->show(popup, kind == kSwitchPopupKind ? kSwitchPopupMs : kOtherPopupMs);
    });
}

RegionController::RegionController(qvACC::VPN::Account& account, AccountSession& session,
                                   NotificationManager* notifications, MenuController* menu,
                                   SystemIconViewController* tray, InAppNotifyController* inApp, QObject* parent)
    : QObject(parent) {
    // Registering by name lets Region and RegionPtr travel in QVariant entry data and through
    // queued connections.
    qRegisterMetaType<qvGEO::Region>("qvGEO::Region");
    qRegisterMetaType<qvGEO::RegionPtr>("qvGEO::RegionPtr");
    impl_ = std::make_shared<Impl>(this, &account, session, notifications, menu, tray, inApp);
}

RegionController::~RegionController() = default;

void RegionController::setupMenu() {
    impl_->regionMenu.setTitle(implText("Select a region"));
    // Its data is an int, unlike region entries. onGeoRegionSelection tells the automatic entry
    // apart by that type.
    QAction* automatic = impl_->regionMenu.addAction(implText("Quenvar Optimized"));
    automatic->setData(QVariant(0));
    automatic->setCheckable(true);
    automatic->setChecked(true);
    impl_->automatic = automatic;
    impl_->actions.append(impl_->regionMenu.addSeparator());
}

QMenu* RegionController::regionMenu() const { return &impl_->regionMenu; }

qvGEO::RegionPtr RegionController::findRegion(const std::string& countryCode) const {
    // Returns the first matching region held, or null when none is held, even before any list
    // arrives.
    for (const qvGEO::RegionPtr& region : impl_->regions) {
        if (region->countryCode() == countryCode) return region;
    }
    return nullptr;
}

std::string RegionController::optimizedRegionCode() { return kOptimizedCode; }

bool RegionController::selectRegion(const std::string& countryCode) {
    QAction* action = impl_->actionForCountry(countryCode);
    if (action == nullptr) {
        QV_LOG_INFO(kLog, "NO ACTION FOR REGION FOUND");
        return false;
    }
    // Set before the call so that a kOptimizedCode pick emits regionSelected inside the region
    // branch instead of at the end.
    optimizedSelection_ = countryCode == kOptimizedCode;
    action->setChecked(true);
    onGeoRegionSelection(action);
    return true;
}

bool RegionController::selectOptimizedRegion() { return selectRegion(kOptimizedCode); }

void RegionController::setMainWindow(MainMenu* window) { impl_->window = window; }

void RegionController::setBusy(bool busy) { impl_->busy = busy; }

void RegionController::setMenuQueries(const MenuQueries& queries) { impl_->queries = queries; }

int RegionController::refreshIntervalSeconds(int randomValue) {
    // Maps 0..32767 linearly onto 83380..89420; for example, 16383 gives 16383/32767×6040 ≈
    // 3019.9, plus 83380 = 86399 after truncation.
    return static_cast<int>(randomValue / 32767.0 * 6040 + 83380);
}

int RegionController::refreshIntervalSeconds() const { return impl_->refreshSeconds; }

void RegionController::onGeoRegionSelection(QAction* action) {
    if (action == nullptr || !action->isChecked()) return;
    const QString title = tr("Switching regions...");
    std::string code;
    std::string name;
    const bool torrentAllowed = impl_->queries.isTorrentAllowed();
    // An automatic pick leaves code and name empty, so it is emitted as a Region with an empty
    // code.
    const bool automatic = action->data().userType() == QMetaType::Int;
    if (automatic) {
        impl_->showSwitchingNotification(title, tr("Please wait while we switch you to <b>Quenvar Optimized</b>."),
                                         false, kSwitchPopupKind);
        if (impl_->inApp) impl_->inApp->switchingRegions(QStringLiteral("<b>%1</b>").arg(implText("Quenvar Optimized")));
    } else {
        const qvGEO::RegionPtr region = action->data().value<qvGEO::RegionPtr>();
        if (!region) return;
        code = region->countryCode();
        name = region->name();
        const QString shown = QString::fromStdString(name).toHtmlEscaped();
        if (code == kOptimizedCode && optimizedSelection_) {
            qvGEO::Region chosen(code, name, "", "");
            emit regionSelected(chosen);
        }
        // Without torrent permission, a region pick switches without a pop-up or in-app notice.
        if (torrentAllowed) {
            impl_->showSwitchingNotification(
                title, tr("Please wait while we switch you to the <b>%1</b> region.").arg(shown), false, kSwitchPopupKind);
            if (impl_->inApp) impl_->inApp->switchingRegions("<b>" + shown + "</b>");
        }
    }
    // Any pick other than kOptimizedCode marks the window's switch in progress; kOptimizedCode
    // only does so when torrents are allowed.
    if (torrentAllowed || code != kOptimizedCode) {
        if (impl_->window != nullptr) impl_->window->setRegionSwitchInProgress();
    }
    // Emits once for every pick except a kOptimizedCode pick made through selectRegion, which has
    // already emitted at the earlier check.
    if (!(code == kOptimizedCode && optimizedSelection_)) {
        qvGEO::Region chosen(code, name, "", "");
        emit regionSelected(chosen);
        optimizedSelection_ = false;
    }
}

void RegionController::performGeoListRequest() { impl_->performGeoListRequest(); }

void RegionController::initMenu() { impl_->initMenu(); }

// Only noInternet clears online; every other connection state sets it again. Either way it takes
// effect at the next initMenu.
void RegionController::disconnected() { impl_->online = true; }

void RegionController::connecting() { impl_->online = true; }

void RegionController::connected() { impl_->online = true; }

void RegionController::disconnecting() { impl_->online = true; }

void RegionController::noInternet() { impl_->online = false; }

void RegionController::connectedTo(std::string countryCode) {
    // An empty code checks the automatic entry, and an unlisted code changes nothing.
    if (QAction* action = impl_->actionForCountry(countryCode)) action->setChecked(true);
}

}  // namespace qvUI
