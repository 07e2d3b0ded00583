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
// A button that sends says "Sending..." and takes no click from the click until the answer, one
// request at a time: the download links by e-mail (its button), by SMS (the SMS page's send
// button and Return in its field, the field locked meanwhile), the address change (the confirm
// page's submit button, the address field locked meanwhile) and the confirmation e-mail sent
// again (both resend buttons, the add-device and the e-mail page's). While the SMS or the address
// change runs, the way back onto its pages shows them as they are. Only when the server took the
// request (status 0) does it say so: "Download links sent!" on the e-mail button, on the
// add-device page's SMS button, "Email address updated!" on its update button, "Confirmation
// email sent!" on both resend buttons, each until the 3 s single-shot buttonResetTimer runs
// resetEmailButton (a reset that falls while a request runs leaves its button busy). The SMS and
// the address change go on to the add-device page when the user still is on their page (for the
// address change: its confirm page, or its address page, reached back while it ran); a user who
// went elsewhere stays there. Any other answer gives the button back at once, and its page says
// why with the sign-in pages' words for it (the address change's user still in the change is
// brought back to its confirm page for it). An address change counts only when the server
// answered it with success (status 0); any other answer leaves the saved subscriber id alone. The
// new address goes to the account that asked (the application then moves its saved entry to it),
// never to one signed in while the request ran.
//
// Where a failure is said: on the page of the request's button. A failure of the SMS or the
// address change that arrives while its page is out of sight (the user went back, to another tab,
// or the window is hidden) is said also, with what failed, on the page the user comes back
// through: add-device, or the e-mail page when the address page was last opened from there. A message written on a
// scrolled page out of sight is scrolled into view when the page next shows. A new request of a
// flow clears what its pages said before.
//
// While a button is busy, the keyboard focus it had stays on its page (keepFocusOnPage): a key
// pressed meanwhile acts on no other page.
//
// Threads: GUI thread, but the completion handlers of the four queued requests run on the pool
// thread, check the request there and post their page work to the GUI thread.
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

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

// A widget about to be disabled that holds the keyboard focus hands it to its page (the stack's
// page it lies on). Left to Qt, the focus would go to the next widget in the window's tab order,
// perhaps a button of another page, which the next Space would click.
void keepFocusOnPage(QWidget* widget) {
    if (widget->window()->focusWidget() != widget) return;
    QWidget* page = widget->parentWidget();
    while (page != nullptr && qobject_cast<QStackedWidget*>(page->parentWidget()) == nullptr) page = page->parentWidget();
    (page != nullptr ? page : widget->window())->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void MainMenu::updateSubscriberEmailText() {
    const QString email = QString::fromStdString(m_account->subscriberID().text()).toHtmlEscaped();
    ui->free_reward_add_device_v3_description->setText(
        tr("<html><head/><body><p>Add another device and we'll give you an extra 250MB. Simply send yourself a link "
           "to download Quenvar on your other device or search for us in your devices app store.</p><p>This is the "
           "email that we have for you:<br/><b>%1</b></p></body></html>")
            .arg(email));
}

// The page comes scrolled to its top; a message it got out of sight is then scrolled into view
// as it shows (eventFilter, showUnseenMessage).
void MainMenu::on_free_rewards_add_device_v3() {
    QV_LOG_INFO(kLog, "User navigated back to add device v3");
    updateSubscriberEmailText();
    ui->free_reward_add_device_v3_scrollArea->ensureWidgetVisible(ui->free_reward_add_device_v3_icon, kScrollMargin,
                                                                  kScrollMargin);
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_add_device_v3);
}

bool MainMenu::rewardPageCurrent(const QWidget* page) const {
    return ui->free_stackedWidget->currentWidget() == ui->free_reward_page &&
           ui->free_reward_stackedWidget->currentWidget() == page;
}

// --- Download links by e-mail ---

void MainMenu::on_free_reward_add_device_v3_email_clicked() {
    if (m_emailingDownloadLinks) return;  // one request at a time
    QV_LOG_INFO(kLog, "User clicked on download links via email...");
    m_emailingDownloadLinks = true;
    ui->free_reward_add_device_v3_status->clear();
    showButtonBusy(ui->free_reward_add_device_v3_email, tr("Sending..."));
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_add_device_v3);
    m_tasks.start(std::make_shared<qvACC::RequestDownloadLinkEmail>(m_account->apiToken(), std::string(),
                                                                  m_account->subscriberID().text()),
                [this](qvACC::RequestDownloadLinkEmail& request) { onRequestDownloadLinkEmailComplete(request); });
}

void MainMenu::onRequestDownloadLinkEmailComplete(qvACC::RequestDownloadLinkEmail& request) {
    QString error;
    const bool failed = requestFailed(request.networkCode(), request.request(), &error);
    if (failed) {
        QV_LOG_INFO(kLog, "The download links could not be emailed: " << error.toStdString());
    } else {
        QV_LOG_INFO(kLog, "RequestDownloadLinkEmail completed successfully.");
    }
    m_tasks.post([this, failed, error] { downloadLinksEmailed(failed, error); });
}

void MainMenu::downloadLinksEmailed(bool failed, const QString& error) {
    m_emailingDownloadLinks = false;
    if (!failed) {
        holdButtonUntilReset(ui->free_reward_add_device_v3_email, tr("Download links sent!"));
        return;
    }
    restoreButton(ui->free_reward_add_device_v3_email, tr("Email me the download links"));
    showRequestError(ui->free_reward_add_device_v3_status, error, ui->free_reward_add_device_v3_scrollArea);
}

// --- Download links by SMS ---

void MainMenu::on_free_reward_add_device_v3_sms_clicked() {
    QV_LOG_INFO(kLog, "User clicked on download links via SMS...");
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_send_sms);
    if (m_textingDownloadLinks) return;  // the page as it is while the number is being sent
    ui->free_reward_send_sms_status->clear();
    ui->free_reward_send_sms_phone->clear();
    ui->free_reward_send_sms_send->setEnabled(false);
}

void MainMenu::on_free_reward_send_sms_phone_textChanged(QString) {
    if (m_textingDownloadLinks) return;  // the send button stays busy
    ui->free_reward_send_sms_send->setEnabled(ui->free_reward_send_sms_phone->hasAcceptableInput());
}

void MainMenu::on_free_reward_send_sms_send_clicked() { sendDownloadLinksBySMS(); }

void MainMenu::on_free_reward_send_sms_phone_returnPressed() { sendDownloadLinksBySMS(); }

void MainMenu::sendDownloadLinksBySMS() {
    if (m_textingDownloadLinks || !ui->free_reward_send_sms_phone->hasAcceptableInput()) return;
    m_textingDownloadLinks = true;
    const std::string phone = ui->free_reward_send_sms_phone->text().toUtf8().toStdString();
    ui->free_reward_send_sms_status->clear();
    ui->free_reward_add_device_v3_status->clear();
    keepFocusOnPage(ui->free_reward_send_sms_phone);
    ui->free_reward_send_sms_phone->setEnabled(false);  // the number sent stays the one shown
    m_smsSendSheet = ui->free_reward_send_sms_send->styleSheet();
    showButtonBusy(ui->free_reward_send_sms_send, tr("Sending..."));
    m_tasks.start(std::make_shared<qvACC::SMSDownloadLinks>(m_account->apiToken(), phone),
                [this](qvACC::SMSDownloadLinks& request) { onSMSDownloadLinkRequestComplete(request); });
}

void MainMenu::onSMSDownloadLinkRequestComplete(qvACC::SMSDownloadLinks& request) {
    QString error;
    const bool failed = requestFailed(request.networkCode(), request.request(), &error);
    if (failed) {
        QV_LOG_INFO(kLog, "The download links could not be sent by SMS: " << error.toStdString());
    } else {
        QV_LOG_INFO(kLog, "SMSDownloadLink completed successfully.");
    }
    m_tasks.post([this, failed, error] { downloadLinksTexted(failed, error); });
}

void MainMenu::downloadLinksTexted(bool failed, const QString& error) {
    m_textingDownloadLinks = false;
    QPushButton* send = ui->free_reward_send_sms_send;
    send->setText(tr("Send"));
    send->setStyleSheet(m_smsSendSheet);
    ui->free_reward_send_sms_phone->setEnabled(true);
    send->setEnabled(ui->free_reward_send_sms_phone->hasAcceptableInput());
    if (failed) {
        const bool seen = ui->free_reward_send_sms->isVisible();
        showRequestError(ui->free_reward_send_sms_status, error);  // the SMS page stays
        if (!seen) {
            showRequestError(ui->free_reward_add_device_v3_status, error, ui->free_reward_add_device_v3_scrollArea,
                             tr("The download links were not sent by SMS."));
        }
        return;
    }
    if (rewardPageCurrent(ui->free_reward_send_sms)) on_free_rewards_add_device_v3();
    holdButtonUntilReset(ui->free_reward_add_device_v3_sms, tr("Download links sent!"));
}

// --- Address change ---

void MainMenu::on_free_reward_add_device_v3_update_clicked() { openUpdateEmailPage(FromAddDevice); }

void MainMenu::on_free_reward_email_update_email_clicked() { openUpdateEmailPage(FromEmailConfirmation); }

void MainMenu::openUpdateEmailPage(int origin) {
    QV_LOG_INFO(kLog, "User clicked on update email...");
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email);
    m_updateEmailOrigin = origin;
    if (m_updatingEmail) return;  // the page as it is while the address is being changed
    ui->free_reward_update_email_address->clear();
    ui->free_reward_update_email_ok->setEnabled(false);
}

void MainMenu::on_free_reward_update_email_address_textChanged(QString) {
    ui->free_reward_update_email_ok->setEnabled(ui->free_reward_update_email_address->hasAcceptableInput());
}

void MainMenu::on_free_reward_update_email_ok_clicked() { confirmUpdateEmail(); }

void MainMenu::on_free_reward_update_email_address_returnPressed() { confirmUpdateEmail(); }

void MainMenu::confirmUpdateEmail() {
    if (m_updatingEmail) {  // the confirm page as it is while the address is being changed
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email_confirm);
        return;
    }
    if (!ui->free_reward_update_email_address->hasAcceptableInput()) return;
    ui->free_reward_update_email_confirm_status->clear();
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
    if (m_updateEmailOrigin == FromAddDevice) {
        on_free_rewards_add_device_v3();
    } else if (m_updateEmailOrigin == FromEmailConfirmation) {
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_email);
    }
}

void MainMenu::on_free_reward_update_email_confirm_submit_clicked() {
    if (m_updatingEmail) return;  // one request at a time
    m_updatingEmail = true;
    const std::string address = ui->free_reward_update_email_address->text().toUtf8().toStdString();
    keepFocusOnPage(ui->free_reward_update_email_address);
    ui->free_reward_update_email_address->setEnabled(false);  // the address sent stays the one shown
    for (QLabel* status : {ui->free_reward_update_email_confirm_status, updateEmailOriginStatus().status}) {
        status->clear();
    }
    showButtonBusy(ui->free_reward_update_email_confirm_submit, tr("Sending..."));
    const std::string from = m_account->subscriberID().text();
    m_tasks.start(std::make_shared<qvACC::UpdateSubscriber>(m_account->apiToken(), std::string(), address, std::string()),
                  [this, from, address](qvACC::UpdateSubscriber& request) {
                      onUpdateSubscriberComplete(request, from, address);
                  });
}

void MainMenu::onUpdateSubscriberComplete(qvACC::UpdateSubscriber& request, const std::string& from,
                                          const std::string& address) {
    QString error;
    const bool failed = requestFailed(request.networkCode(), request.request(), &error);
    if (failed) {
        QV_LOG_INFO(kLog, "UpdateSubscriber failed with status: " << request.request().statusCode() << ": "
                                                                  << error.toStdString());
    }
    m_tasks.post([this, failed, error, from, address] { emailAddressUpdated(failed, error, from, address); });
}

void MainMenu::emailAddressUpdated(bool failed, const QString& error, const std::string& from,
                                   const std::string& address) {
    m_updatingEmail = false;
    ui->free_reward_update_email_address->setEnabled(true);
    restoreButton(ui->free_reward_update_email_confirm_submit, tr("Submit"));
    // A user still in the change, on its confirm page or back on its address page (whose field
    // showed the address being sent, locked), is taken to where the answer is said.
    const bool inTheChange =
        rewardPageCurrent(ui->free_reward_update_email_confirm) || rewardPageCurrent(ui->free_reward_update_email);
    if (failed) {
        if (inTheChange) ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_update_email_confirm);
        const bool seen = ui->free_reward_update_email_confirm->isVisible();
        showRequestError(ui->free_reward_update_email_confirm_status, error);  // the confirm page stays
        if (!seen) {
            const StatusLine origin = updateEmailOriginStatus();
            showRequestError(origin.status, error, origin.area, tr("Your email address was not changed."));
        }
        return;
    }
    // The address sent, not the field's text: the field may have been emptied meanwhile. Only
    // the account that asked takes it (the application moves its saved entry along); one signed
    // in since keeps its own.
    if (m_account->subscriberID().text() == from) {
        m_account->setSubscriberID(qvACC::SubscriberID(address));
    } else {
        QV_LOG_INFO(kLog, "UpdateSubscriber answered for an account that is no longer signed in; the current one "
                          "keeps its address.");
    }
    QV_LOG_INFO(kLog, "UpdateSubscriber completed successfully.");
    if (inTheChange) {
        on_free_rewards_add_device_v3();
    } else {
        updateSubscriberEmailText();
    }
    holdButtonUntilReset(ui->free_reward_add_device_v3_update, tr("Email address updated!"));
}

MainMenu::StatusLine MainMenu::updateEmailOriginStatus() const {
    if (m_updateEmailOrigin == FromEmailConfirmation) {
        return {ui->free_reward_email_status, ui->free_reward_email_scrollArea};
    }
    return {ui->free_reward_add_device_v3_status, ui->free_reward_add_device_v3_scrollArea};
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
    m_tasks.start(std::make_shared<qvACC::EmailRequest>(m_account->apiToken()), [this](qvACC::EmailRequest& request) {
        QString error;
        const bool failed = requestFailed(request.networkCode(), request.request(), &error);
        if (failed) QV_LOG_INFO(kLog, "The confirmation email could not be sent again: " << error.toStdString());
        m_tasks.post([this, failed, error] { confirmationEmailSent(failed, error); });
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
        showRequestError(page.status, error, page.area);
    }
    if (!failed) startButtonResetTimer();
}

bool MainMenu::requestFailed(int networkCode, const qvAPI::Request& request, QString* message) {
    const bool failed = checkForRequestErrors(networkCode, request) || request.statusCode() != qvAPI::kStatusSuccess;
    if (failed) *message = AccountMessages::errorMessage(request, AccountMessages::Flavour::SignIn);
    return failed;
}

// The message, on the line below the lead that says what failed when there is one (a paragraph
// of its own after it when the message is the one with a link). On a scrolled page that shows,
// the line is scrolled into view now; out of sight, when the page next shows.
void MainMenu::showRequestError(QLabel* status, const QString& error, QScrollArea* area, const QString& lead) {
    QString text = AccountMessages::richText(error);
    if (!lead.isEmpty()) {
        const bool link = text == error;  // kept as it is: not plain text
        text = link ? AccountMessages::richText(lead) + text : AccountMessages::richText(lead + "\n" + error);
    }
    status->setTextFormat(Qt::RichText);
    status->setText(text);
    if (area == nullptr) return;
    if (status->isVisible()) {
        scrollIntoView(area, status);
    } else {
        m_unseenMessages[area] = status;
    }
}

// Called as a scrolled page's contents show (eventFilter). A page also shows for a moment while a
// tab brings its stack forward and then turns the stack to another page: the line counts as seen
// only when it still shows once the click that showed it has been handled.
void MainMenu::showUnseenMessage(QWidget* contents) {
    for (const auto& unseen : m_unseenMessages) {
        if (unseen.first->widget() != contents) continue;
        QScrollArea* area = unseen.first;
        m_tasks.post([this, area] {
            const auto still = m_unseenMessages.find(area);
            if (still == m_unseenMessages.end() || !still->second->isVisible()) return;
            if (!still->second->text().isEmpty()) scrollIntoView(area, still->second);
            m_unseenMessages.erase(still);
        });
        return;
    }
}

// The status line grows the scrolled contents it is part of: the contents take their new height
// now (the scroll area would size them on a later turn of the event loop), so that the line is
// scrolled into view where it lies then, not where it lay empty.
void MainMenu::scrollIntoView(QScrollArea* area, QWidget* line) {
    if (QLayout* layout = area->widget()->layout()) layout->activate();
    QEvent contentsChanged(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &contentsChanged);
    area->ensureWidgetVisible(line);
}

// The button shows the text, disabled and white, until the reset timer restores the buttons.
void MainMenu::holdButtonUntilReset(QPushButton* button, const QString& text) {
    showButtonBusy(button, text);
    startButtonResetTimer();
}

void MainMenu::showButtonBusy(QPushButton* button, const QString& text) {
    button->setText(text);
    keepFocusOnPage(button);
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
