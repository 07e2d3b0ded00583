// The main window's onboarding hand-off and its answers to the system's messages: the show-me
// message of a second start and the power broadcast (sleep and wake).
//
// Nothing the user needs depends on the accounts site: where the onboarding dialog cannot be
// offered (the web dialogs module is missing) every way that would bring it up shows the window
// itself instead, on the page the application gave it (the welcome page, with sign-in and account
// creation, while signed out); a page that cannot be loaded hands over to the window the same way,
// and the next way that brings the dialog up tries the site again.
//
// Each showing of the dialog starts on the onboarding page, loaded anew: a dialog put away on a
// later page of the site (its finish page, say) never comes back there.
#include <QApplication>
#include <QWindow>

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIMainMenu.h"
#include "qvUISettings.h"
#include "qvUISystemMessages.h"

namespace qvUI {

namespace {

// DEBUG lines with personal values or onboarding traces: only in the testing configuration.
bool testingLogs() { return qvCOR::isDefined(qvCOR::Setting::Testing); }

// A box the user must answer (the "Quenvar error" box, after which the client closes) stays
// above what a second start brings forward: without a window manager the window raised last
// covers it, and its OK button with it.
void raiseModalBox() {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible()) return;
    box->raise();
    box->activateWindow();
}

}  // namespace

OnboardingWindow* MainMenu::onboardingDialog() {
    if (m_onboardingDialog) return m_onboardingDialog.get();
    WebDialogs* factory = webDialogs();
    if (factory == nullptr) return nullptr;
    m_onboardingDialog.reset(factory->makeOnboarding(m_accounts, m_account));
    OnboardingWindow* dialog = m_onboardingDialog.get();
    dialog->setAffiliateId(QString::fromLocal8Bit(Settings().affiliateId().c_str()));
    connect(dialog, &OnboardingWindow::authenticated, this, &MainMenu::onOnboardingAuthenticated);
    connect(dialog, &OnboardingWindow::cancelled, this, &MainMenu::onOnboardingCancelled);
    connect(dialog, &QDialog::rejected, this, &MainMenu::onOnboardingCancelled);
    connect(dialog, &QDialog::accepted, this, &MainMenu::onOnboardingClosed);
    connect(dialog, &OnboardingWindow::loaded, this, &MainMenu::onOnboardingLoaded);
    return dialog;
}

bool MainMenu::handleSystemMessage(unsigned message, unsigned long parameter) {
    if (message == SystemMessages::kShowMeMessage) {
        showOnboardingDialog();
        raiseModalBox();
        return true;
    }
    if (m_onboardingPending || message != SystemMessages::kPowerBroadcast) return false;
    QV_LOG_INFO(kLog, "Windows WM_POWERBROADCAST. wParam: " << parameter);
    if (parameter == SystemMessages::kPowerSuspend) {
        QV_LOG_DEBUG(kLog, "Windows signals that we are going to sleep -- disconnecting.");
        emit sleep();
    } else if (parameter == SystemMessages::kPowerResumeAutomatic) {
        QV_LOG_DEBUG(kLog, "Windows signals that we are waking up -- connecting.");
        emit wake();
    }
    return true;
}

void MainMenu::showOnboardingDialog() {
    QV_LOG_INFO(kLog, "Show Quenvar VPN window...");
    if (m_onboardingDialog && m_onboardingDialog->isVisible()) {
        m_onboardingDialog->raise();
        return;
    }
    if (m_onboardingPending) {
        QV_LOG_INFO(kLog, "Showing onboarding dialog");
        launchOnboarding();
        return;
    }
    QV_LOG_DEBUG(kLog, "... showing main window");
    showWindow();
}

void MainMenu::showWindow() {
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainMenu::launchOnboarding() {
    const bool signedIn = m_account != nullptr && !m_account->apiToken().text().empty();
    if (signedIn && !qvCOR::isDefined("QV_FIRSTUSE") && !m_firstUse) return;
    OnboardingWindow* dialog = onboardingDialog();
    if (dialog == nullptr) {
        QV_LOG_INFO(kLog, "No onboarding dialog: showing the main window instead");
        showWindow();
        return;
    }
    if (dialog->isVisible()) {  // already shown: the user's place on the site stays
        dialog->activateWindow();
        dialog->raise();
        return;
    }
    m_onboardingStopped = false;
    emit onboardingStarted();
    dialog->resetState();  // the dialog shows itself once the page has loaded
}

void MainMenu::stopOnboarding() {
    if (!m_onboardingDialog) return;
    m_onboardingStopped = true;  // a load ended here did not fail
    m_onboardingDialog->stopLoading();
}

void MainMenu::onOnboardingAuthenticated(QString subscriberID, QString apiToken) {
    // The token itself never reaches the log, not even under test: its length tells enough.
    if (testingLogs()) {
        QV_LOG_DEBUG(kLog, "Onboarding finished, subscriber ID = " << subscriberID.toStdString()
                                                                  << ", api token length = " << apiToken.size());
    }
    emit authenticated(subscriberID, apiToken);
    emit onboardingFinished();
}

// Cancelled before its page loaded (the site is down, a network or certificate error, an error
// address): the window takes over for this showing.
void MainMenu::onOnboardingCancelled() {
    if (testingLogs()) QV_LOG_DEBUG(kLog, "Onboarding cancelled");
    const bool neverLoaded = m_onboardingDialog && m_onboardingDialog->isLoading() && !m_onboardingStopped;
    emit cancelled();
    emit onboardingFinished();
    if (!neverLoaded || !m_onboardingPending) return;
    QV_LOG_INFO(kLog, "The onboarding page could not be loaded: showing the main window instead");
    showWindow();
}

// The site's pages are done (their finish page): the window comes up, and with it the tray icon
// the onboarding had put away, so the user is never left without a way back.
void MainMenu::onOnboardingClosed() {
    if (testingLogs()) QV_LOG_DEBUG(kLog, "Onboarding closed");
    emit onboardingFinished();
    raise();
    show();
}

// The dialog shows itself now: only from here does it stand in for the tray icon, which stays
// while the page loads (the page may never come, or come late).
void MainMenu::onOnboardingLoaded() {
    if (testingLogs()) QV_LOG_DEBUG(kLog, "Onboarding loaded");
    emit onboardingStarted();
    emit onboardingLoaded();
}

}  // namespace qvUI
