// The main window: construction, its events, the about page, hiding and placing, the check every
// request completion runs first, the button-reset timer, and the account's state shown as an
// account signs in or out.
#include "qvUIMainMenu.h"

#include <QGuiApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegExp>
#include <QRegExpValidator>
#include <QScreen>
#include <QShortcut>

#include <cstdlib>

#include "qvACCVPNAccount.h"
#include "qvAPIRequest.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIAddressChange.h"
#include "qvUIDeferredPictures.h"
#include "qvUIDevicePages.h"
#include "qvUIFontFit.h"
#include "qvUILightMaps.h"
#include "qvUIPageStatus.h"
#include "qvUIRewardsPanel.h"
#include "qvUIServerText.h"
#include "qvUISettings.h"
#include "qvUISharedMenuButton.h"
#include "qvUISignInPictures.h"
#include "qvUISystemMessages.h"
#include "qvUIUsagePages.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// Runtime height cut: the form is 479 high, the window 22 pixels less (the header moves up 10).
const int kHeightCut = 22;
const int kHeaderLift = 10;
const int kScreenMargin = 20;
const QSize kMapSize(339, 295);

// API error codes meaning the session is no longer valid.
bool isSessionError(int code) { return code == 20 || code == 21 || code == 3304; }

const char kTransparentMenuButton[] = "QPushButton {background-color:transparent;outline: 0px;}";
const char kVpnStatus[] =
    "QPushButton {background-color: transparent; color:#FFF; font-size: 16px; font-weight: 800; outline: 0px;}";
const char kTransparentScrollArea[] = "QScrollArea { background-color: transparent; }";

const char kNorthAmericanNumber[] = "1?\\W*([2-9][0-8][0-9])\\W*([2-9][0-9]{2})\\W*([0-9]{4})(\\se?x?t?(\\d*))?";
const char kInternationalNumber[] = "(\\+|00)(\\d[\\s-\\.]?){4,15}";
const char kEmailAddress[] = "\\b[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,4}\\b";

// A scroll area sizes its contents to the height their texts need at its width. When it does so
// while the contents are being shown (a page's first showing after a text of it changed out of
// sight, with an earlier size of the contents still to be delivered then), Qt hands that size to
// nobody: the contents' layout goes on placing the texts in the old height, cut off where no
// scrolling reaches, until the page is shown again. Once shown, the layout takes the size it
// missed.
void layOutShownContents(QWidget* contents) {
    QLayout* layout = contents->layout();
    if (layout == nullptr || layout->geometry() == contents->contentsRect()) return;
    layout->invalidate();
    layout->activate();
}

}  // namespace

MainMenu::MainMenu(AccountSession& session, qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account,
                   QWidget* parent)
    // A frameless window from the start: changing the flags once the form has made its widgets
    // reparents the window and restyles every one of them.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui(new Ui_qvUIMainMenu),
      map(nullptr),
      buttonResetTimer(this),
      m_session(session),
      m_accounts(accounts),
      m_account(account),
      m_systemMessages(std::make_unique<SystemMessages>(
          [this](unsigned message, unsigned long parameter) { return handleSystemMessage(message, parameter); })) {
    ui->setupUi(this);
    DeferredPictures::install(this);
    buildFrame();
    addPages();
    ui->regions->hide();
    ui->region_arrow->hide();
    setWindowTitle(tr("Quenvar VPN"));
    setWindowIcon(QIcon(":/quenvar.ico"));
    ui->settings->setParent(this);
    setStyleSheets();

    auto* spinner = new QMovie(":/loading_spinner.gif", "GIF", this);
    ui->connect_to_api_proxy_spinner->setMovie(spinner);
    spinner->start();

    for (QWidget* widget : {static_cast<QWidget*>(ui->email_edit), static_cast<QWidget*>(ui->password_edit),
                            static_cast<QWidget*>(ui->register_email_edit),
                            static_cast<QWidget*>(ui->register_password1_edit),
                            static_cast<QWidget*>(ui->register_password2_edit),
                            static_cast<QWidget*>(ui->free_reward_list)}) {
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    ui->version_label->setText(tr("Quenvar VPN ") + QString::fromStdString(qvAPP::VPN::Application::version()));

    buildMap();
    connectWidgets();

    const WindowPage page{*this, *ui, session, m_tasks, *m_account};
    m_status = std::make_unique<PageStatus>(*this, buttonResetTimer, m_tasks);
    m_usagePages = std::make_unique<UsagePages>(page);
    m_rewardsPanel = std::make_unique<RewardsPanel>(page);
    m_devicePages = std::make_unique<DevicePages>(page, *m_status);
    m_addressChange = std::make_unique<AddressChange>(page, *m_status, *m_devicePages);
    connect(&session, &AccountSession::began, this, &MainMenu::showAccountState);
    connect(&session, &AccountSession::ended, this, &MainMenu::showAccountState);
}

MainMenu::~MainMenu() {
    // First, while every member lives: no request completion runs from here on.
    m_tasks.close();
    // A web view that goes reports its unfinished load: nothing of it reaches the window now.
    if (m_onboardingDialog) m_onboardingDialog->disconnect(this);
    if (m_facebookDialog) m_facebookDialog->disconnect(this);
    m_onboardingDialog.reset();
    m_facebookDialog.reset();
    m_systemMessages.reset();
    delete ui;
}

void MainMenu::buildFrame() {
    setFixedSize(size());
    // The window flags are set at construction; its own style sheet comes with its form
    // (forms/qvUIMainMenuForm.py).
    setFixedHeight(height() - kHeightCut);

    ui->top_arrow->hide();
    for (QWidget* widget : {static_cast<QWidget*>(ui->region_arrow), static_cast<QWidget*>(ui->regions),
                            static_cast<QWidget*>(ui->settings), static_cast<QWidget*>(ui->quenvar_label),
                            static_cast<QWidget*>(ui->stackedWidget)}) {
        widget->move(widget->x(), widget->y() - kHeaderLift);
    }
    ui->bottom_arrow->hide();
}

void MainMenu::addPages() {
    auto add = [](QStackedWidget* stack, std::initializer_list<QWidget*> pages) {
        for (QWidget* page : pages) stack->addWidget(page);  // a page it holds moves to the end
    };
    add(ui->stackedWidget, {ui->loginPage, ui->welcomePage, ui->registerPage, ui->aboutPage, ui->menuPage});
    add(ui->plan_menus, {ui->free_plans, ui->paid_plans, ui->no_internet_page});
    add(ui->free_stackedWidget, {ui->free_bandwidth_warning_page, ui->free_graph_usage_page, ui->free_map_page,
                                 ui->free_reward_page, ui->free_upgrade_page, ui->free_loading_page});
    add(ui->paid_stackedWidget, {ui->paid_graph_adtracker, ui->paid_map_page, ui->paid_loading_page,
                                 ui->torrent_within_region, ui->torrent_without_region});
    add(ui->free_reward_stackedWidget, {ui->free_reward_love, ui->free_reward_email, ui->free_reward_device,
                                        ui->free_reward_region, ui->free_reward_twitter, ui->free_reward_use});
    ui->free_stackedWidget->setCurrentWidget(ui->free_map_page);
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_map_page);
}

void MainMenu::setStyleSheets() {
    ui->settings->setStyleSheet(kTransparentMenuButton);
    ui->regions->setStyleSheet(kTransparentMenuButton);
    ui->thirdparty_pushbutton->setStyleSheet("QPushButton {background-color:transparent; font-size: 16px;}");
    ui->forgot_btn->setStyleSheet(
        "QPushButton {background-color:transparent; color: #777777; font-size: 14px; text-decoration: underline;}");
    ui->forgot_btn->installEventFilter(this);
    ui->signup_btn->setStyleSheet("QPushButton {background-color:transparent; color: #777777; font-size: 14px;}");
    ui->login_signin_btn->setEnabled(true);
    ui->register_terms_btn->setStyleSheet("QPushButton {background-color: transparent; font-size: 14px;}");
    ui->register_signin_btn->setStyleSheet("QPushButton {background-color: transparent; font-size: 14px;}");
    selectFreeTab(ui->free_home);
    selectPaidTab(ui->paid_home);
    ui->map_page_adtracker_upgrade->setStyleSheet(
        "QPushButton {background-color: transparent; color: #777777; outline: 0px;}");
    ui->menu_vpn_btn->setStyleSheet("QPushButton {background-color: transparent; outline: 0px; outline: 0px;}");
    ui->menu_vpn_status_off->setStyleSheet(kVpnStatus);
    ui->menu_vpn_status_on->setStyleSheet(kVpnStatus);
}

void MainMenu::buildMap() {
    map = new LightMaps(ui->free_map_page);
    map->hide();
    ui->map_overlay_page->hide();
    ui->in_app_notification->hide();
    map->setFixedHeight(kMapSize.height());
    map->setFixedWidth(kMapSize.width());
    for (QWidget* area : {ui->free_reward_add_device_v3_scrollArea, ui->free_reward_love_scrollArea,
                          ui->free_reward_email_scrollArea}) {
        area->setStyleSheet(kTransparentScrollArea);
    }
    for (QWidget* contents : {ui->scrollAreaWidgetContents, ui->scrollAreaWidgetContents_8,
                              ui->scrollAreaWidgetContents_9}) {
        contents->setStyleSheet("background-color: transparent;");
        contents->installEventFilter(this);  // see eventFilter
    }
}

void MainMenu::connectWidgets() {
    auto* loginReturn = new QShortcut(QKeySequence("Return"), ui->loginPage);
    loginReturn->setContext(Qt::WindowShortcut);
    auto* registerReturn = new QShortcut(QKeySequence("Return"), ui->registerPage);
    registerReturn->setContext(Qt::WindowShortcut);

    for (QPushButton* back : {ui->free_reward_email_return, ui->free_reward_device_return,
                              ui->free_reward_add_device_v3_return, ui->free_reward_use_return,
                              ui->free_reward_region_return, ui->free_reward_love_return,
                              ui->free_reward_twitter_return, ui->free_reward_generic_return}) {
        connect(back, &QPushButton::clicked, this, &MainMenu::on_free_rewards_clicked);
    }

    ui->free_reward_update_email_address->setValidator(
        new QRegExpValidator(QRegExp(kEmailAddress, Qt::CaseSensitive, QRegExp::RegExp), this));
    const QString phone = QString("^((%1)|(%2))$").arg(kNorthAmericanNumber, kInternationalNumber);
    ui->free_reward_send_sms_phone->setValidator(
        new QRegExpValidator(QRegExp(phone, Qt::CaseSensitive, QRegExp::RegExp), this));

    // The Return key raises the button's own signal, so whoever handles the button handles the
    // key too (enabled or not: the key does not go through the button).
    const auto raiseOnReturn = [this](QShortcut* key, QPushButton* button) {
        connect(key, &QShortcut::activated, button, [button] { emit button->clicked(); });
    };
    raiseOnReturn(loginReturn, ui->login_signin_btn);
    raiseOnReturn(registerReturn, ui->register_signup_btn);
    connect(&buttonResetTimer, &QTimer::timeout, this, &MainMenu::timerDone);
}

bool MainMenu::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) {
        // Hide after this event has been handled, not inside it.
        m_tasks.post([this] { delayedHide(); });
        return QWidget::event(e);
    }
    if (e->type() == QEvent::Enter && m_lastEventType == QEvent::StatusTip) return true;
    m_lastEventType = e->type();
    return QWidget::event(e);
}

bool MainMenu::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Show) {
        for (QWidget* contents : {ui->scrollAreaWidgetContents, ui->scrollAreaWidgetContents_8,
                                  ui->scrollAreaWidgetContents_9}) {
            if (watched != contents) continue;
            layOutShownContents(contents);
            m_status->showUnseenMessage(contents);
        }
        return false;
    }
    if (watched != ui->forgot_btn) return false;
    if (e->type() == QEvent::Enter) {
        setCursor(Qt::PointingHandCursor);
        return false;
    }
    if (e->type() == QEvent::Leave) {
        unsetCursor();
        return false;
    }
    return QObject::eventFilter(watched, e);
}

void MainMenu::about() {
    ui->thirdparty_label->setStyleSheet("QLabel{color:#37b2ea; font-size:11px;}");
    ui->version_label->setText(tr("Quenvar VPN ") + QString::fromStdString(qvAPP::VPN::Application::version()));
    raise();
    show();
    if (ui->stackedWidget->currentWidget() != ui->aboutPage) m_previousPage = ui->stackedWidget->currentWidget();
    ui->stackedWidget->setCurrentWidget(ui->aboutPage);
}

// Also run when a connection comes up (the application wires it so): it leaves the about page
// for the page about() left, and only while the about page shows; that page is then forgotten,
// so a later call never takes the window back to an old page. The window stays: over the welcome
// page too, whose buttons are the way to sign in.
void MainMenu::on_closeButton_clicked() {
    if (qvCOR::isDefined(qvCOR::Setting::Testing)) QV_LOG_DEBUG(kLog, "Hiding About Dialog");
    if (ui->stackedWidget->currentWidget() != ui->aboutPage || m_previousPage == nullptr) return;
    QWidget* const previous = m_previousPage;
    m_previousPage = nullptr;
    ui->stackedWidget->setCurrentWidget(previous);
}

void MainMenu::delayedHide() {
    setVisible(false);
    emit hideMenu();
}

void MainMenu::setLocation(int /*x*/, int /*y*/) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner = available.bottomRight();
    // QRect's right and bottom are the last pixel inside; the margin counts from the edge.
    const int x = corner.x() + 1 - width() - kScreenMargin;
    const int y = corner.y() + 1 - height() - kScreenMargin;
    setGeometry(x, y, width(), height());
}

void MainMenu::installSettingsMenu(QMenu* menu) { SharedMenuButton::install(ui->settings, menu); }

void MainMenu::installRegionMenu(QMenu* menu) { SharedMenuButton::install(ui->regions, menu); }

void MainMenu::showUpdateAlert() {
    ui->settings->setIcon(QIcon(":/SettingsAlert.png"));
    m_updateWaiting = true;
}

void MainMenu::setSubscriberEmail(qvACC::VPN::Account* /*the window's own account is used*/) {
    updateSubscriberEmailText();
}

void MainMenu::updateSubscriberEmailText() {
    const QString email = QString::fromStdString(m_account->subscriberID().text()).toHtmlEscaped();
    ui->free_reward_add_device_v3_description->setText(
        tr("<html><head/><body><p>Add another device and we'll give you an extra 250MB. Simply send yourself a link "
           "to download Quenvar on your other device or search for us in your devices app store.</p><p>This is the "
           "email that we have for you:<br/><b>%1</b></p></body></html>")
            .arg(email));
}

void MainMenu::facebookAuthenticated(QString accessToken) {
    m_session.state().facebookAccessToken = accessToken;
    postStatusOnFacebook();
}

bool MainMenu::checkForRequestErrors(int networkCode, const qvAPI::Request& request) {
    if (networkCode != 0) {
        QV_LOG_INFO(kLog, request.name() << " API failed with error code: " << networkCode);
        return true;
    }
    if (request.statusCode() == qvAPI::kStatusSuccess) return false;
    if (request.statusCode() != qvAPI::kStatusAPIError) {
        // An answer that cannot be read (no JSON, no return code, data missing) or an HTTP error
        // is as much a failure as no answer.
        QV_LOG_INFO(kLog, request.name() << " API failed: its answer could not be read (status "
                                         << request.statusCode() << ", HTTP " << request.httpStatus() << ")");
        return true;
    }
    if (request.errors().empty()) {
        QV_LOG_INFO(kLog, request.name() << " API call failed with an API error of no code");
        return true;
    }
    const qvAPI::Error& error = request.errors().front();
    QV_LOG_INFO(kLog, request.name() << " API call failed with API error: " << error.code);
    if (isSessionError(error.code)) emit invalidAPISession(QString::fromStdString(error.message));
    return true;
}

void MainMenu::timerDone() {
    QV_LOG_INFO(kLog, "Reset timer done");
    m_tasks.post([this] { resetEmailButton(); });
}

void MainMenu::resetEmailButton() {
    QV_LOG_INFO(kLog, "Resetting changeable UI button states");
    const struct {
        QPushButton* button;
        const char* text;
    } buttons[] = {
        {ui->free_reward_add_device_v3_email, QT_TR_NOOP("Email me the download links")},
        {ui->free_reward_add_device_v3_sms, QT_TR_NOOP("SMS me the download links")},
        {ui->free_reward_add_device_v3_update, QT_TR_NOOP("Update email address")},
        {ui->free_reward_love_copy_and_paste, QT_TR_NOOP("Copy && Paste the link")},
        {ui->free_reward_email_resend, QT_TR_NOOP("Resend Confirmation Email")},
        {ui->free_reward_add_device_v3_resend, QT_TR_NOOP("Resend Confirmation Email")},
    };
    for (const auto& b : buttons) {
        if (m_devicePages->isBusy(b.button)) continue;  // still sending: no second click yet
        b.button->setText(tr(b.text));
        b.button->setEnabled(true);
        b.button->setStyleSheet(kButtonNormalStyle);
    }
    scaleStyleSheetFont(ui->free_reward_email_resend, buttonFitFactor(ui->free_reward_email_resend));
}

// --- The account signed in ---

// An account signed in, or the one signed in signed out: nothing of an account before shows. The
// plan pages show no plan until the account's first usage report names one, the plan name, the
// usage figures and the ad-tracker lines say "Loading..." or nothing, the region flag is the
// account's own region (none: the automatic one), and the sign-in and account-creation pages hold
// nothing of an attempt (nothing typed, no field framed red). The parts with requests of their own
// (graphs, rewards, add-device pages, address change) forget theirs as the session tells them.
void MainMenu::showAccountState() {
    showPlainText(ui->menu_planname, tr("Loading..."));
    forgetUsageShown();
    showNoPlan();
    setRegionFlag(m_session.state().region);
    clearSignInForms();
    m_status->forgetUnseenMessages();
    // The account's page being opened, and the message it wrote for Facebook.
    if (m_openingAccountLink) showAccountLinkBusy(false);
    ui->free_reward_share_facebook_status->clear();
    ui->free_reward_share_facebook_post->setEnabled(true);
}

// No plan's pages: the free plan's loading page without the tab bar, the paid plan's home, and
// neither the map nor the bubbles that lie over it, so that no click meets a page of a plan.
void MainMenu::showNoPlan() {
    selectFreeTab(ui->free_home);
    selectPaidTab(ui->paid_home);
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_map_page);
    ui->plan_menus->setCurrentWidget(ui->free_plans);
    ui->free_stackedWidget->setCurrentWidget(ui->free_loading_page);
    ui->free_menu_bar->hide();
    hideMapForTab();
    ui->ad_tracker_text->setText(tr("Ad Tracker Blocking:"));
}

bool MainMenu::noPlanShown() const {
    return ui->plan_menus->currentWidget() == ui->free_plans &&
           ui->free_stackedWidget->currentWidget() == ui->free_loading_page;
}

// Every mark of an attempt on the sign-in and account-creation pages: what was typed, what the
// account-creation page said, and the red frames of the fields an attempt found wrong (the
// account-creation page turns none back as its fields are edited). The sign-in page's status line
// keeps a notice of the sign-out (the sign-in controller clears it at the next attempt), and the
// page offers the address of the latest account when it is brought up.
void MainMenu::clearSignInForms() {
    for (QLineEdit* field : {ui->email_edit, ui->password_edit, ui->register_email_edit, ui->register_password1_edit,
                             ui->register_password2_edit}) {
        field->clear();
    }
    ui->register_status->clear();
    for (QLabel* frame : {ui->email_image, ui->register_email_image}) frame->setPixmap(QPixmap(SignInPage::kEmailBlue));
    for (QLabel* frame : {ui->password_image, ui->register_password1_image, ui->register_password2_image}) {
        frame->setPixmap(QPixmap(SignInPage::kLockBlue));
    }
}

}  // namespace qvUI
