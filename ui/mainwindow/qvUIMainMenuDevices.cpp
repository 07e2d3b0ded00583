// The main window's add-device and e-mail flows: download links e-mailed to the subscriber or
// sent to a phone, the change of the subscriber's e-mail address, and the confirmation e-mail
// sent again.
//
// Pages (of free_reward_stackedWidget):
//     add-device ──SMS──> send-SMS ──sent / back──> add-device
//     add-device ──update──> address (origin 0) ──OK / Return──> confirm ──changed──> add-device
//     e-mail confirmation ──update──> address (origin 1)
//     confirm ──back──> address (the typed address stays); address ──back──> its origin
// The send and OK buttons are enabled only while their field's validator accepts the text.
//
// Buttons that were set busy ("Sending...") or done ("Confirmation email sent!") stay so until
// resetEmailButton, run by the 3 s single-shot buttonResetTimer or by a successful links e-mail.
//
// The confirmation e-mail sent again: both resend buttons (the add-device and the e-mail page's)
// say "Sending..." and take no click from the click until the answer; then "Confirmation email
// sent!" when the server took the request, which the reset timer ends, or, when it failed, the
// buttons are back at once and both pages say why, with the sign-in pages' words for it. A reset
// that falls while the request runs leaves them busy.
//
// An address change counts only when the server answered it with success (status 0); any other
// answer leaves the saved subscriber id alone and the user on the confirmation page.
//
// Threads: GUI thread, but the completion handlers of the four queued requests run on the pool
// thread, check the request there and post their page work to the GUI thread.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "qvACCEmailRequest.h"
#include "qvACCRequestDownloadLinkEmail.h"
#include "qvACCSMSDownloadLinks.h"
#include "qvACCUpdateSubscriber.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIAccountMessages.h"
#include "qvUIFontFit.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

const char kButtonBusyStyle[] =
    "QPushButton{ background-color: #FFFFFF; color: #37b2ea; border-radius: 6px; font-size: 13px; }"
    "QPushButton:pressed{ background-color: #2C8EBB; color: rgb(255, 255, 255); border-radius: 6px; font-size: 13px; }";

namespace {

const int kButtonResetMs = 3000;
const int kScrollMargin = 50;

enum UpdateEmailOrigin { FromAddDevice = 0, FromEmailConfirmation = 1 };

}  // namespace

void MainMenu::updateSubscriberEmailText() {
    const QString email = QString::fromStdString(account->subscriberID().text()).toHtmlEscaped();
    ui->free_reward_add_device_v3_description->setText(
        tr("<html><head/><body><p>Add another device and we'll give you an extra 250MB. Simply send yourself a link "
           "to download Quenvar on your other device or search for us in your devices app store.</p><p>This is the "
           "email that we have for you:<br/><b>%1</b></p></body></html>")
            .arg(email));
}

void MainMenu::on_free_rewards_add_device_v3() {
    QV_LOG_INFO(kLog, "User navigated back to add device v3");
    updateSubscriberEmailText();
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_add_device_v3);
    ui->free_reward_add_device_v3_scrollArea->ensureWidgetVisible(ui->free_reward_add_device_v3_icon, kScrollMargin,
                                                                  kScrollMargin);
}

// --- Download links by e-mail ---

void MainMenu::on_free_reward_add_device_v3_email_clicked() {
    QV_LOG_INFO(kLog, "User clicked on download links via email...");
    tasks.start(std::make_shared<qvACC::RequestDownloadLinkEmail>(account->apiToken(), std::string(),
                                                                  account->subscriberID().text()),
                [this](qvACC::RequestDownloadLinkEmail& request) { onRequestDownloadLinkEmailComplete(request); });
    showButtonBusy(ui->free_reward_add_device_v3_email, tr("Sending..."));
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_add_device_v3);
}

void MainMenu::onRequestDownloadLinkEmailComplete(qvACC::RequestDownloadLinkEmail& request) {
    if (checkForRequestErrors(request.networkCode(), request.request())) return;  // the button stays busy
    timerDone();
    QV_LOG_INFO(kLog, "RequestDownloadLinkEmail completed successfully.");
}

// --- Download links by SMS ---

void MainMenu::on_free_reward_add_device_v3_sms_clicked() {
    QV_LOG_INFO(kLog, "User clicked on download links via SMS...");
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_send_sms);
    ui->free_reward_send_sms_phone->clear();
    ui->free_reward_send_sms_send->setEnabled(false);
}

void MainMenu::on_free_reward_send_sms_phone_textChanged(QString) {
    ui->free_reward_send_sms_send->setEnabled(ui->free_reward_send_sms_phone->hasAcceptableInput());
}

void MainMenu::on_free_reward_send_sms_send_clicked() { sendDownloadLinksBySMS(); }

void MainMenu::on_free_reward_send_sms_phone_returnPressed() { sendDownloadLinksBySMS(); }

void MainMenu::sendDownloadLinksBySMS() {
    if (!ui->free_reward_send_sms_phone->hasAcceptableInput()) return;
    const std::string phone = ui->free_reward_send_sms_phone->text().toUtf8().toStdString();
    tasks.start(std::make_shared<qvACC::SMSDownloadLinks>(account->apiToken(), phone),
                [this](qvACC::SMSDownloadLinks& request) { onSMSDownloadLinkRequestComplete(request); });
}

void MainMenu::onSMSDownloadLinkRequestComplete(qvACC::SMSDownloadLinks& request) {
    if (checkForRequestErrors(request.networkCode(), request.request())) return;  // the SMS page stays
    tasks.post([this] {
        QV_LOG_INFO(kLog, "SMSDownloadLink completed successfully.");
        on_free_rewards_add_device_v3();
    });
}

// --- Address change ---

void MainMenu::on_free_reward_add_device_v3_update_clicked() { openUpdateEmailPage(FromAddDevice); }

void MainMenu::on_free_reward_email_update_email_clicked() { openUpdateEmailPage(FromEmailConfirmation); }

void MainMenu::openUpdateEmailPage(int origin) {
    QV_LOG_INFO(kLog, "User clicked on update email...");
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email);
    updateEmailOrigin = origin;
    ui->free_reward_update_email_address->clear();
    ui->free_reward_update_email_ok->setEnabled(false);
}

void MainMenu::on_free_reward_update_email_address_textChanged(QString) {
    ui->free_reward_update_email_ok->setEnabled(ui->free_reward_update_email_address->hasAcceptableInput());
}

void MainMenu::on_free_reward_update_email_ok_clicked() { confirmUpdateEmail(); }

void MainMenu::on_free_reward_update_email_address_returnPressed() { confirmUpdateEmail(); }

void MainMenu::confirmUpdateEmail() {
    if (!ui->free_reward_update_email_address->hasAcceptableInput()) return;
    const QString address = ui->free_reward_update_email_address->text().toHtmlEscaped();
    ui->free_reward_update_email_confirm_info->setText(
        tr("<html><p>Your email will be changed to<p><b>%1</b><p>Please note: you may be asked to sign in after "
           "updating your email.</html>")
            .arg(address));
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email_confirm);
}

void MainMenu::on_free_rewards_update_email() {
    QV_LOG_INFO(kLog, "User navigated back to update email");
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email);
}

void MainMenu::on_free_reward_update_email_return_clicked() {
    if (updateEmailOrigin == FromAddDevice) {
        on_free_rewards_add_device_v3();
    } else if (updateEmailOrigin == FromEmailConfirmation) {
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_email);
    }
}

void MainMenu::on_free_reward_update_email_confirm_submit_clicked() {
    const std::string address = ui->free_reward_update_email_address->text().toUtf8().toStdString();
    ui->free_reward_update_email_address->setEnabled(false);
    tasks.start(std::make_shared<qvACC::UpdateSubscriber>(account->apiToken(), std::string(), address, std::string()),
                [this, address](qvACC::UpdateSubscriber& request) { onUpdateSubscriberComplete(request, address); });
}

void MainMenu::onUpdateSubscriberComplete(qvACC::UpdateSubscriber& request, const std::string& address) {
    bool changed = !checkForRequestErrors(request.networkCode(), request.request());
    const int status = request.request().statusCode();
    if (changed && status != qvAPI::kStatusSuccess) {
        // An HTTP error or a reply that could not be read: the server did not confirm the change.
        QV_LOG_INFO(kLog, "UpdateSubscriber failed with status: " << status);
        changed = false;
    }
    tasks.post([this, changed, address] {
        ui->free_reward_update_email_address->setEnabled(true);
        if (!changed) return;
        // The address sent, not the field's text: the field may have been emptied meanwhile.
        account->setSubscriberID(qvACC::SubscriberID(address));
        QV_LOG_INFO(kLog, "UpdateSubscriber completed successfully.");
        on_free_rewards_add_device_v3();
    });
}

// --- Confirmation e-mail sent again ---

void MainMenu::on_free_reward_add_device_v3_resend_clicked() { resendConfirmationEmail(); }

void MainMenu::on_free_reward_email_resend_clicked() { resendConfirmationEmail(); }

void MainMenu::resendConfirmationEmail() {
    if (m_resendingConfirmation) return;  // one request at a time, whichever page
    m_resendingConfirmation = true;
    for (QLabel* status : {ui->free_reward_email_status, ui->free_reward_add_device_v3_status}) status->clear();
    for (QPushButton* button : {ui->free_reward_email_resend, ui->free_reward_add_device_v3_resend}) {
        showButtonBusy(button, tr("Sending..."));
    }
    tasks.start(std::make_shared<qvACC::EmailRequest>(account->apiToken()), [this](qvACC::EmailRequest& request) {
        const bool failed = checkForRequestErrors(request.networkCode(), request.request()) ||
                            request.request().statusCode() != qvAPI::kStatusSuccess;
        const QString error = failed ? AccountMessages::errorMessage(request.request(), AccountMessages::Flavour::SignIn)
                                     : QString();
        if (failed) QV_LOG_INFO(kLog, "The confirmation email could not be sent again: " << error.toStdString());
        tasks.post([this, failed, error] { confirmationEmailSent(failed, error); });
    });
}

void MainMenu::confirmationEmailSent(bool failed, const QString& error) {
    m_resendingConfirmation = false;
    const struct {
        QPushButton* button;
        QLabel* status;
        QScrollArea* area;
    } pages[] = {
        {ui->free_reward_email_resend, ui->free_reward_email_status, ui->free_reward_email_scrollArea},
        {ui->free_reward_add_device_v3_resend, ui->free_reward_add_device_v3_status,
         ui->free_reward_add_device_v3_scrollArea},
    };
    for (const auto& page : pages) {
        if (!failed) {
            showButtonBusy(page.button, tr("Confirmation email sent!"));
            continue;
        }
        restoreButton(page.button, tr("Resend Confirmation Email"));
        page.status->setTextFormat(Qt::RichText);
        page.status->setText(AccountMessages::richText(error));
        page.area->ensureWidgetVisible(page.status);
    }
    if (!failed) startButtonResetTimer();
}

// The button shows the text, disabled and white, until the reset timer restores the buttons.
void MainMenu::holdButtonUntilReset(QPushButton* button, const QString& text) {
    showButtonBusy(button, text);
    startButtonResetTimer();
}

void MainMenu::showButtonBusy(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setEnabled(false);
    button->setStyleSheet(kButtonBusyStyle);
}

void MainMenu::restoreButton(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setEnabled(true);
    button->setStyleSheet(kButtonNormalStyle);
    scaleStyleSheetFont(button, buttonFitFactor(button));
}

void MainMenu::startButtonResetTimer() {
    buttonResetTimer.setSingleShot(true);
    buttonResetTimer.start(kButtonResetMs);
}

}  // namespace qvUI
