/*
 * Runs the free plan's add-device reward pages: download links by e-mail or SMS, and the
 * confirmation e-mail sent again. Each click sets its busy flag, marks its button busy through
 * PageStatus and hands a request to send(). send() starts the request on the window's task pool,
 * logs the outcome there, and posts the matching completion member to the GUI thread only while
 * the session ticket taken at send time is still current. Completion members clear their flag,
 * then either hold a success text on the button until the reset timer or give the button back and
 * show the error. forget(), run on the session's ended signal, puts flags, fields, status lines
 * and buttons back to their first state.
 */
#include "qvUIDevicePages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "qvACCEmailRequest.h"
#include "qvACCRequestDownloadLinkEmail.h"
#include "qvACCSMSDownloadLinks.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIFontFit.h"
#include "qvUIMainMenu.h"
#include "qvUIPageStatus.h"
#include "qvUIWindowTasks.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {
// Margin in pixels on both axes for ensureWidgetVisible, so the page's icon near its top comes
// into view with this much room around it.
const int kScrollMargin = 50;
}  // namespace

// Each of the four add-device buttons has its style sheet font scaled by the factor
// buttonFitFactor gives for it, and every slot is wired explicitly here.
DevicePages::DevicePages(const WindowPage& page, PageStatus& status) : m_page(page), m_status(status) {
    Ui_qvUIMainMenu& ui = page.ui;
    for (QAbstractButton* button : {ui.free_reward_add_device_v3_email, ui.free_reward_add_device_v3_sms,
                                    ui.free_reward_add_device_v3_update, ui.free_reward_add_device_v3_resend}) {
        scaleStyleSheetFont(button, buttonFitFactor(button));
    }
    connect(ui.free_reward_add_device_v3_email, &QPushButton::clicked, this,
            &DevicePages::on_free_reward_add_device_v3_email_clicked);
    connect(ui.free_reward_add_device_v3_sms, &QPushButton::clicked, this,
            &DevicePages::on_free_reward_add_device_v3_sms_clicked);
    connect(ui.free_reward_send_sms_phone, &QLineEdit::textChanged, this,
            &DevicePages::on_free_reward_send_sms_phone_textChanged);
    connect(ui.free_reward_send_sms_send, &QPushButton::clicked, this, &DevicePages::on_free_reward_send_sms_send_clicked);
    connect(ui.free_reward_send_sms_phone, &QLineEdit::returnPressed, this,
            &DevicePages::on_free_reward_send_sms_phone_returnPressed);
    connect(ui.free_reward_add_device_v3_resend, &QPushButton::clicked, this,
            &DevicePages::on_free_reward_add_device_v3_resend_clicked);
    connect(ui.free_reward_email_resend, &QPushButton::clicked, this, &DevicePages::on_free_reward_email_resend_clicked);
    connect(ui.free_reward_send_sms_return, &QPushButton::clicked, this, &DevicePages::on_free_rewards_add_device_v3);
    // On sign-out, forget() resets the pages at once; answers still out are dropped later by the
    // ticket check in send().
    connect(&page.session, &AccountSession::ended, this, &DevicePages::forget);
}

DevicePages::~DevicePages() = default;

// Both resend buttons share one flag because one request serves both; the e-mail button has its
// own; any other button gives false.
bool DevicePages::isBusy(const QPushButton* button) const {
    const Ui_qvUIMainMenu& ui = m_page.ui;
    if (button == ui.free_reward_email_resend || button == ui.free_reward_add_device_v3_resend) {
        return m_resendingConfirmation;
    }
    return button == ui.free_reward_add_device_v3_email && m_emailingDownloadLinks;
}

// The page comes scrolled to its top; a message it got out of sight is then scrolled into view
// as it shows (the window's event filter, PageStatus::showUnseenMessage).
void DevicePages::on_free_rewards_add_device_v3() {
    QV_LOG_INFO(kLog, "User navigated back to add device v3");
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Refreshes the description so it shows the account's current subscriber address.
    m_page.window.updateSubscriberEmailText();
    ui.free_reward_add_device_v3_scrollArea->ensureWidgetVisible(ui.free_reward_add_device_v3_icon, kScrollMargin,
                                                                 kScrollMargin);
    // The outer stack is set first, then the inner one, so the reward page opens on the add-device
    // page.
    ui.free_stackedWidget->setCurrentWidget(ui.free_reward_page);
    ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_add_device_v3);
}

// Both stacks must agree; the inner stack can keep this page while the outer one shows another.
bool DevicePages::rewardPageCurrent(const QWidget* page) const {
    return m_page.ui.free_stackedWidget->currentWidget() == m_page.ui.free_reward_page &&
           m_page.ui.free_reward_stackedWidget->currentWidget() == page;
}

// The account's pages as before its first visit: every field and status line empty, every button
// given back (the answers of the requests still out are dropped when they come).
void DevicePages::forget() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Clearing the flags lets the next click start a new request at once; the old answer is never
    // applied, since its ticket is no longer current.
    m_emailingDownloadLinks = false;
    m_resendingConfirmation = false;
    // Only a running SMS leaves the field disabled and the send button's own sheet saved in
    // m_smsSendSheet, so only then is the page restored.
    if (m_textingDownloadLinks) restoreSMSPage();
    m_textingDownloadLinks = false;
    ui.free_reward_send_sms_phone->clear();
    for (QLabel* status : {ui.free_reward_add_device_v3_status, ui.free_reward_send_sms_status,
                           ui.free_reward_email_status}) {
        status->clear();
    }
    m_status.restoreButton(ui.free_reward_add_device_v3_email, WindowPage::tr("Email me the download links"));
    m_status.restoreButton(ui.free_reward_add_device_v3_sms, WindowPage::tr("SMS me the download links"));
    for (QPushButton* button : {ui.free_reward_email_resend, ui.free_reward_add_device_v3_resend}) {
        m_status.restoreButton(button, WindowPage::tr("Resend Confirmation Email"));
    }
}

// --- Download links by e-mail ---

void DevicePages::on_free_reward_add_device_v3_email_clicked() {
    if (m_emailingDownloadLinks) return;  // one request at a time
    QV_LOG_INFO(kLog, "User clicked on download links via email...");
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Set before the request starts, so a second click during the send returns at the guard above.
    m_emailingDownloadLinks = true;
    ui.free_reward_add_device_v3_status->clear();
    m_status.showButtonBusy(ui.free_reward_add_device_v3_email, WindowPage::tr("Sending..."));
    ui.free_stackedWidget->setCurrentWidget(ui.free_reward_page);
    ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_add_device_v3);
    // The links go to the subscriber id's text as it is at the moment of the click.
    send(std::make_shared<qvACC::RequestDownloadLinkEmail>(m_page.account.apiToken(), std::string(),
                                                           m_page.account.subscriberID().text()),
         {"The download links could not be emailed: ", "RequestDownloadLinkEmail completed successfully."},
         &DevicePages::onRequestDownloadLinkEmailComplete);
}

// The pool thread's half of an answer: whether the request failed and why, logged; the page's
// half runs on the GUI thread for the account that asked.
template <class Request>
void DevicePages::send(std::shared_ptr<Request> request, const Lines& lines,
                       void (DevicePages::*answered)(bool failed, const QString& error)) {
    // Taken on the GUI thread before the request starts, so the answer is tied to the account
    // signed in now.
    const AccountSession::Ticket ticket = m_page.session.ticket();
    // This completion runs on the pool thread and captures its values by copy.
    m_page.tasks.start(request, [this, lines, answered, ticket](Request& done) {
        QString error;
        // requestFailed decides the outcome and fills error with the message the page will show.
        const bool failed = m_status.requestFailed(done.networkCode(), done.request(), &error);
        if (failed) {
            QV_LOG_INFO(kLog, lines.failed << error.toStdString());
        } else if (lines.succeeded != nullptr) {
            QV_LOG_INFO(kLog, lines.succeeded);
        }
        // The page's half is posted to the GUI thread; failed and error travel by copy.
        m_page.tasks.post([this, answered, failed, error, ticket] {
            // Checked again on the GUI thread, so a sign-out between the answer and this post
            // drops it.
            if (m_page.session.isCurrent(ticket)) (this->*answered)(failed, error);
        });
    });
}

void DevicePages::onRequestDownloadLinkEmailComplete(bool failed, const QString& error) {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Cleared first, whatever the outcome, so the button takes clicks again once restored or
    // reset.
    m_emailingDownloadLinks = false;
    if (!failed) {
        m_status.holdButtonUntilReset(ui.free_reward_add_device_v3_email, WindowPage::tr("Download links sent!"));
        return;
    }
    m_status.restoreButton(ui.free_reward_add_device_v3_email, WindowPage::tr("Email me the download links"));
    m_status.showRequestError(ui.free_reward_add_device_v3_status, error, ui.free_reward_add_device_v3_scrollArea);
}

// --- Download links by SMS ---

void DevicePages::on_free_reward_add_device_v3_sms_clicked() {
    QV_LOG_INFO(kLog, "User clicked on download links via SMS...");
    Ui_qvUIMainMenu& ui = m_page.ui;
    // The page is shown before the guard, so coming back during a send shows it locked as it is.
    ui.free_stackedWidget->setCurrentWidget(ui.free_reward_page);
    ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_send_sms);
    if (m_textingDownloadLinks) return;  // the page as it is while the number is being sent
    // A fresh visit starts with an empty status line and field, and send stays disabled until the
    // validator accepts a number.
    ui.free_reward_send_sms_status->clear();
    ui.free_reward_send_sms_phone->clear();
    ui.free_reward_send_sms_send->setEnabled(false);
}

void DevicePages::on_free_reward_send_sms_phone_textChanged(QString) {
    if (m_textingDownloadLinks) return;  // the send button stays busy
    m_page.ui.free_reward_send_sms_send->setEnabled(m_page.ui.free_reward_send_sms_phone->hasAcceptableInput());
}

void DevicePages::on_free_reward_send_sms_send_clicked() { sendDownloadLinksBySMS(); }

void DevicePages::on_free_reward_send_sms_phone_returnPressed() { sendDownloadLinksBySMS(); }

void DevicePages::sendDownloadLinksBySMS() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // One guard serves both the send button and Return in the field.
    if (m_textingDownloadLinks || !ui.free_reward_send_sms_phone->hasAcceptableInput()) return;
    m_textingDownloadLinks = true;
    // The number is read before the field is locked, and it is the one sent.
    const std::string phone = ui.free_reward_send_sms_phone->text().toUtf8().toStdString();
    ui.free_reward_send_sms_status->clear();
    // The add-device status line is cleared too, since an SMS failure can be reported there.
    ui.free_reward_add_device_v3_status->clear();
    PageStatus::keepFocusOnPage(ui.free_reward_send_sms_phone);
    ui.free_reward_send_sms_phone->setEnabled(false);  // the number sent stays the one shown
    // Saved because showButtonBusy replaces the sheet; restoreSMSPage puts it back.
    m_smsSendSheet = ui.free_reward_send_sms_send->styleSheet();
    m_status.showButtonBusy(ui.free_reward_send_sms_send, WindowPage::tr("Sending..."));
    send(std::make_shared<qvACC::SMSDownloadLinks>(m_page.account.apiToken(), phone),
         {"The download links could not be sent by SMS: ", "SMSDownloadLink completed successfully."},
         &DevicePages::onSMSDownloadLinkRequestComplete);
}

// The typed number stays; send is enabled again only if the validator still accepts it.
void DevicePages::restoreSMSPage() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    QPushButton* send = ui.free_reward_send_sms_send;
    send->setText(WindowPage::tr("Send"));
    send->setStyleSheet(m_smsSendSheet);
    ui.free_reward_send_sms_phone->setEnabled(true);
    send->setEnabled(ui.free_reward_send_sms_phone->hasAcceptableInput());
}

void DevicePages::onSMSDownloadLinkRequestComplete(bool failed, const QString& error) {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Both outcomes unlock the field and give the send button back first.
    m_textingDownloadLinks = false;
    restoreSMSPage();
    if (failed) {
        // Visibility is read before the error goes in; if the SMS page was out of sight, the
        // add-device page also reports the failure with its own lead line.
        const bool seen = ui.free_reward_send_sms->isVisible();
        m_status.showRequestError(ui.free_reward_send_sms_status, error);  // the SMS page stays
        if (!seen) {
            m_status.showRequestError(ui.free_reward_add_device_v3_status, error, ui.free_reward_add_device_v3_scrollArea,
                                      WindowPage::tr("The download links were not sent by SMS."));
        }
        return;
    }
    // Moves to add-device only when the SMS page is current in both stacks; a user who went
    // elsewhere stays there.
    if (rewardPageCurrent(ui.free_reward_send_sms)) on_free_rewards_add_device_v3();
    // The success text goes on the add-device page's SMS button, not on the SMS page's send
    // button.
    m_status.holdButtonUntilReset(ui.free_reward_add_device_v3_sms, WindowPage::tr("Download links sent!"));
}

// --- Confirmation e-mail sent again ---

void DevicePages::on_free_reward_add_device_v3_resend_clicked() { resendConfirmationEmail(); }

void DevicePages::on_free_reward_email_resend_clicked() { resendConfirmationEmail(); }

void DevicePages::resendConfirmationEmail() {
    // One flag for both resend buttons, so a click on either one while a request runs is ignored.
    if (m_resendingConfirmation) return;  // one request at a time, whichever page
    Ui_qvUIMainMenu& ui = m_page.ui;
    m_resendingConfirmation = true;
    // Either button starts the same request, so both pages are cleared and both buttons show busy.
    for (QLabel* status : {ui.free_reward_email_status, ui.free_reward_add_device_v3_status}) status->clear();
    for (QPushButton* button : {ui.free_reward_email_resend, ui.free_reward_add_device_v3_resend}) {
        m_status.showButtonBusy(button, WindowPage::tr("Sending..."));
    }
    send(std::make_shared<qvACC::EmailRequest>(m_page.account.apiToken()),
         {"The confirmation email could not be sent again: ", nullptr}, &DevicePages::confirmationEmailSent);
}

void DevicePages::confirmationEmailSent(bool failed, const QString& error) {
    Ui_qvUIMainMenu& ui = m_page.ui;
    m_resendingConfirmation = false;
    // Pairs each resend button with its own page's status line and scroll area, so one loop
    // handles both pages.
    const struct {
        QPushButton* button;
        QLabel* status;
        QScrollArea* area;
    } pages[] = {
        {ui.free_reward_email_resend, ui.free_reward_email_status, ui.free_reward_email_scrollArea},
        {ui.free_reward_add_device_v3_resend, ui.free_reward_add_device_v3_status,
         ui.free_reward_add_device_v3_scrollArea},
    };
    for (const auto& page : pages) {
        if (!failed) {
            // showButtonBusy keeps the button disabled while it shows the success text, until the
            // reset timer restores it.
            m_status.showButtonBusy(page.button, WindowPage::tr("Confirmation email sent!"));
            continue;
        }
        m_status.restoreButton(page.button, WindowPage::tr("Resend Confirmation Email"));
        m_status.showRequestError(page.status, error, page.area);
    }
    // The timer starts once for both buttons, after the loop; on failure both pages show the error
    // and no timer starts.
    if (!failed) m_status.startButtonResetTimer();
}

}  // namespace qvUI
