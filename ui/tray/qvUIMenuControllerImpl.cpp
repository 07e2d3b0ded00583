// The tray menu's building and layouts: the entries top to bottom, the signed-in layout, and which
// entries may be used in a connection state.
#include "qvUIMenuControllerImpl.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "qvAIAppInfo.h"
#include "qvUIMainMenu.h"
#include "qvUINotificationManager.h"
#include "qvUISettings.h"

namespace qvUI {

namespace {

// Gives the program's name from the app info when it is set, and otherwise Qt's application name;
// only the Quit entry's text uses it.
QString programName() {
    if (const qvAI::AppInfo* info = qvAI::AppInfo::instance()) return QString::fromStdString(info->name());
    return QCoreApplication::applicationName();
}

}  // namespace

// Only stores the shared objects and hooks the session's signals; the menu itself waits for
// setupMenu, so every entry pointer stays null until then.
MenuController::Impl::Impl(MenuController* owner, AccountSession& session, RegionController* regions,
                           QMenu* regionMenu, qvACC::VPN::Account* account, Settings* settings,
                           NotificationManager* notifications, SystemIconViewController* tray)
    : owner(owner),
      session(session),
      regions(regions),
      regionMenu(regionMenu),
      account(account),
      settings(settings),
      notifications(notifications),
      tray(tray) {
    // The next account meets none of the entries the last one's reports wrote, nor a pop-up that
    // tells the last one's usage (it holds the others back until answered: closed, it frees them).
    const auto loading = [this] {
        // Before setupMenu the entries do not exist, and showReportsLoading uses them without
        // checks, so it runs only once the menu is built.
        if (menu) showReportsLoading();
        NotificationManager* const popups = this->notifications;
        // Frees the other pop-ups only while the usage pop-up is still on screen and the manager
        // is still held back (showActionNotification holds it back after showing); the QPointer
        // turns null once the pop-up widget is gone.
        if (accountPopup && accountPopup->isVisible() && popups != nullptr && popups->isSuppressed()) {
            popups->setSuppressed(false);
            popups->cancelAll();
        }
    };
    // The same reset runs on both signals, so the entries go back to "loading" whether a session
    // ends or a new one begins.
    connect(&session, &AccountSession::ended, this, loading);
    connect(&session, &AccountSession::began, this, loading);
}

// Closing the tasks comes first, so a feature answer still in flight on the pool cannot post work
// into an Impl that is being destroyed.
MenuController::Impl::~Impl() { tasks.close(); }

void MenuController::Impl::setupMenu() {
    // The four menus have no parent; the unique_ptrs own them, and their actions go with them.
    menu.reset(new QMenu());
    wifiMenu.reset(new QMenu(tr("Wi-Fi Security")));
    settingsMenu.reset(new QMenu(tr("Settings")));
    helpMenu.reset(new QMenu(tr("Help")));

    connectionAction = menu->addAction(tr("Loading..."), owner, &MenuController::connectionActionClicked);
    // The whole menu repaints whenever the connection entry changes, for example its text or its
    // enabled state.
    connect(connectionAction, &QAction::changed, menu.get(), qOverload<>(&QWidget::repaint));
    statusSeparator = menu->addSeparator();
    statusAction = menu->addAction(tr("Loading..."));
    statusAction->setEnabled(false);
    usageAction = menu->addAction(QString());
    usageAction->setEnabled(false);
    upgradeAction = menu->addAction(QString(), owner, &MenuController::onUpgrade);
    dataCompressionAction = menu->addAction(QString(), owner, &MenuController::onDataCompressionClicked);
    adTrackerAction = menu->addAction(QString(), owner, &MenuController::onAdTrackerClicked);
    featureSeparator = menu->addSeparator();
    // It must come after the feature separator: it writes the usage, upgrade and feature entries
    // and the separator, so all of them must exist.
    showReportsLoading();
    // Without a region menu there is no entry, and regionMenuAction stays null; setSignedInLayout
    // skips null entries.
    regionMenuAction = regionMenu ? menu->addMenu(regionMenu) : nullptr;
    regionSeparator = menu->addSeparator();

    wifiMenuAction = menu->addMenu(wifiMenu.get());
    enableProtectionAction = wifiMenu->addAction(tr("Enable Protection"), owner, &MenuController::onWifiSecurityStatus);
    enableProtectionAction->setCheckable(true);
    const bool protection = settings->boolValue(kWifiGroup, kEnableProtectionKey, false);
    enableProtectionAction->setChecked(protection);
    disableWarningsAction = wifiMenu->addAction(tr("Disable Warnings"), owner, &MenuController::onWifiSecurityNotifications);
    disableWarningsAction->setCheckable(true);
    disableWarningsAction->setChecked(settings->boolValue(kWifiGroup, kDisableNotificationsKey, false));
    // "Disable Warnings" is offered only while protection is off.
    disableWarningsAction->setVisible(!protection);
    menu->addSeparator();

    updateAction = menu->addAction(tr("Update available"), owner, &MenuController::updateClicked);

    settingsMenuAction = menu->addMenu(settingsMenu.get());
    launchAtStartupAction = settingsMenu->addAction(tr("Launch at startup"), owner, &MenuController::onLaunchAtStartUp);
    launchAtStartupAction->setCheckable(true);
    // The check mark starts from whether the autostart entry already exists, not from a stored
    // setting.
    launchAtStartupAction->setChecked(launchAtStartUp.isAppAlreadyAdded());
    settingsMenu->addSeparator();
    signOutAction = settingsMenu->addAction(tr("Sign out"), owner, &MenuController::signOutClicked);

    helpMenuAction = menu->addMenu(helpMenu.get());
    aboutAction = helpMenu->addAction(tr("About"), owner, &MenuController::aboutClicked);
    helpMenu->addSeparator();
    accountsAction = helpMenu->addAction(tr("Accounts"), owner, &MenuController::onAccounts);
    termsAction = helpMenu->addAction(tr("Terms of Service"), owner, &MenuController::onTermOfService);
    privacyAction = helpMenu->addAction(tr("Privacy Policy"), owner, &MenuController::onPrivacyPolicy);
    supportAction = helpMenu->addAction(tr("Contact Support"), owner, &MenuController::onContactSupport);
    helpMenu->addSeparator();
    troubleshootingAction = helpMenu->addAction(tr("Show troubleshooting logs"), owner, &MenuController::onTroubleshootingInfo);

    menu->addSeparator();
    quitAction = menu->addAction(tr("Q&uit %1").arg(programName()), owner, &MenuController::quitClicked);
    // On every show of the menu or of Help, the account and upgrade entries are matched to the
    // main window's account page.
    connect(menu.get(), &QMenu::aboutToShow, this, &Impl::applyAccountLinkState);
    connect(helpMenu.get(), &QMenu::aboutToShow, this, &Impl::applyAccountLinkState);

    // The menu starts in the signed-out layout, which hides the account's entries.
    setSignedInLayout(false);
}

// The entries an account's reports write, as they are before its first report.
void MenuController::Impl::showReportsLoading() {
    usageAction->setText(tr("Your usage: loading..."));
    for (QAction* action : {upgradeAction, dataCompressionAction, adTrackerAction}) {
        action->setText(tr("Loading..."));
        action->setVisible(false);
    }
    featureSeparator->setVisible(false);
}

void MenuController::Impl::setSignedInLayout(bool visible) {
    signedInLayout = visible;
    if (!menu) return;
    // Null entries are skipped here, as regionMenuAction is without a region menu. The feature
    // toggles are hidden in either layout; only a usage report shows them again.
    for (QAction* action : {settingsMenuAction, connectionAction, statusSeparator, statusAction, usageAction,
                            upgradeAction, regionMenuAction, regionSeparator, signOutAction}) {
        if (action) action->setVisible(visible);
    }
    dataCompressionAction->setVisible(false);
    adTrackerAction->setVisible(false);
    applyUpdateEntry();
}

void MenuController::Impl::applyUpdateEntry() {
    // The update entry's own text is the only record of whether an update was offered, so a layout
    // change offers it again only if it reads "Update available".
    if (updateAction->text() == tr("Update available")) {
        owner->showUpdate();
    } else {
        owner->hideUpdate();
    }
}

void MenuController::Impl::applyConnectionState(const QString& status, const QString& connection, bool enabled) {
    if (!menu) return;
    statusAction->setText(status);
    connectionAction->setText(connection);
    setMenuEnabled(enabled);
}

void MenuController::Impl::setMenuEnabled(bool on) {
    // The connection entry and the regions also need an allowance that is not used up. For
    // example, with on true and a last report over the edge, they stay disabled while the links
    // are enabled.
    const bool connectable = on && !owner->isOverBandwidth();
    connectionAction->setEnabled(connectable);
    if (regionMenu) {
        for (QAction* action : regionMenu->actions()) action->setEnabled(connectable);
    }
    // Stored so that applyAccountLinkState can restore the account and upgrade entries to the
    // connection state's word.
    entriesEnabled = on;
    for (QAction* action : {dataCompressionAction, adTrackerAction, accountsAction, termsAction, privacyAction,
                            supportAction, upgradeAction, signOutAction}) {
        const bool link = action == accountsAction || action == upgradeAction;
        action->setEnabled(on && !(link && linkEntriesBusy));
    }
}

void MenuController::Impl::applyAccountLinkState() {
    const bool busy = owner->mainMenu != nullptr && owner->mainMenu->isOpeningAccountLink();
    // It acts only when busy changes. Showing the menu and then Help while a link opens saves the
    // texts once, so "Opening..." never overwrites the saved texts.
    if (!menu || busy == linkEntriesBusy) return;
    linkEntriesBusy = busy;
    if (busy) {
        accountsText = accountsAction->text();
        upgradeText = upgradeAction->text();
        accountsAction->setText(tr("Opening..."));
        upgradeAction->setText(tr("Opening..."));
    } else {
        accountsAction->setText(accountsText);
        upgradeAction->setText(upgradeText);
    }
    accountsAction->setEnabled(entriesEnabled && !busy);
    upgradeAction->setEnabled(entriesEnabled && !busy);
}

}  // namespace qvUI
