/*
 * Runs the email-address change inside the free-rewards pages. It wires the buttons and the field,
 * moves between the address page and its confirm page, sends one UpdateSubscriber request at a
 * time through the window's tasks and shows the answer. m_origin records which page opened the
 * change, add device or email confirmation. It decides where Return leads and where an error is
 * repeated. m_updating locks the field and Submit from the send until the answer. forget() resets
 * everything when the session ends.
 */
#include "qvUIAddressChange.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "qvACCUpdateSubscriber.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIDevicePages.h"
#include "qvUIMainMenu.h"
#include "qvUIPageStatus.h"
#include "qvUIWindowTasks.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {
// Kept in m_origin as a plain int; forget() resets it to FromAddDevice.
enum UpdateEmailOrigin { FromAddDevice = 0, FromEmailConfirmation = 1 };
}  // namespace

AddressChange::AddressChange(const WindowPage& page, PageStatus& status, DevicePages& devices)
    : m_page(page), m_status(status), m_devices(devices) {
    Ui_qvUIMainMenu& ui = page.ui;
    connect(ui.free_reward_add_device_v3_update, &QPushButton::clicked, this,
            &AddressChange::on_free_reward_add_device_v3_update_clicked);
    connect(ui.free_reward_email_update_email, &QPushButton::clicked, this,
            &AddressChange::on_free_reward_email_update_email_clicked);
    connect(ui.free_reward_update_email_address, &QLineEdit::textChanged, this,
            &AddressChange::on_free_reward_update_email_address_textChanged);
    connect(ui.free_reward_update_email_ok, &QPushButton::clicked, this,
            &AddressChange::on_free_reward_update_email_ok_clicked);
    connect(ui.free_reward_update_email_address, &QLineEdit::returnPressed, this,
            &AddressChange::on_free_reward_update_email_address_returnPressed);
    connect(ui.free_reward_update_email_confirm_submit, &QPushButton::clicked, this,
            &AddressChange::on_free_reward_update_email_confirm_submit_clicked);
    connect(ui.free_reward_update_email_return, &QPushButton::clicked, this,
            &AddressChange::on_free_reward_update_email_return_clicked);
    connect(ui.free_reward_update_confirm_return, &QPushButton::clicked, this, &AddressChange::on_free_rewards_update_email);
    // When the session ends, forget() clears the page so the next account sees neither the
    // previous address nor its status.
    connect(&page.session, &AccountSession::ended, this, &AddressChange::forget);
}

AddressChange::~AddressChange() = default;

// True only when the free stack shows the reward page and its inner stack shows the given page, so
// the user is actually looking at it.
bool AddressChange::rewardPageCurrent(const QWidget* page) const {
    return m_page.ui.free_stackedWidget->currentWidget() == m_page.ui.free_reward_page &&
           m_page.ui.free_reward_stackedWidget->currentWidget() == page;
}

void AddressChange::forget() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // Only a send in flight locked the field and made Submit busy, so only then are they restored
    // here.
    if (m_updating) {
        ui.free_reward_update_email_address->setEnabled(true);
        m_status.restoreButton(ui.free_reward_update_email_confirm_submit, WindowPage::tr("Submit"));
    }
    m_updating = false;
    m_origin = FromAddDevice;
    ui.free_reward_update_email_address->clear();
    ui.free_reward_update_email_confirm_info->clear();
    ui.free_reward_update_email_confirm_status->clear();
    m_status.restoreButton(ui.free_reward_add_device_v3_update, WindowPage::tr("Update email address"));
}

void AddressChange::on_free_reward_add_device_v3_update_clicked() { openUpdateEmailPage(FromAddDevice); }

void AddressChange::on_free_reward_email_update_email_clicked() { openUpdateEmailPage(FromEmailConfirmation); }

void AddressChange::openUpdateEmailPage(int origin) {
    QV_LOG_INFO(kLog, "User clicked on update email...");
    Ui_qvUIMainMenu& ui = m_page.ui;
    ui.free_stackedWidget->setCurrentWidget(ui.free_reward_page);
    ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_update_email);
    // The origin is taken even during a send, so an error that arrives then is repeated on the
    // page that last opened the change.
    m_origin = origin;
    if (m_updating) return;  // the page as it is while the address is being changed
    ui.free_reward_update_email_address->clear();
    // OK stays disabled until textChanged finds the field's input acceptable.
    ui.free_reward_update_email_ok->setEnabled(false);
}

void AddressChange::on_free_reward_update_email_address_textChanged(QString) {
    m_page.ui.free_reward_update_email_ok->setEnabled(m_page.ui.free_reward_update_email_address->hasAcceptableInput());
}

void AddressChange::on_free_reward_update_email_ok_clicked() { confirmUpdateEmail(); }

void AddressChange::on_free_reward_update_email_address_returnPressed() { confirmUpdateEmail(); }

void AddressChange::confirmUpdateEmail() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    if (m_updating) {  // the confirm page as it is while the address is being changed
        ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_update_email_confirm);
        return;
    }
    // Return on an unacceptable address does nothing, matching the disabled OK button.
    if (!ui.free_reward_update_email_address->hasAcceptableInput()) return;
    ui.free_reward_update_email_confirm_status->clear();
    // Escaped because the address joins a rich-text message, where it must show literally.
    const QString address = ui.free_reward_update_email_address->text().toHtmlEscaped();
    ui.free_reward_update_email_confirm_info->setText(
        WindowPage::tr("<html><p>Your email will be changed to<p><b>%1</b><p>Please note: you may be asked to sign "
                       "in after updating your email.</html>")
            .arg(address));
    ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_update_email_confirm);
}

void AddressChange::on_free_rewards_update_email() {
    QV_LOG_INFO(kLog, "User navigated back to update email");
    m_page.ui.free_stackedWidget->setCurrentWidget(m_page.ui.free_reward_page);
    m_page.ui.free_reward_stackedWidget->setCurrentWidget(m_page.ui.free_reward_update_email);
}

void AddressChange::on_free_reward_update_email_return_clicked() {
    // Return goes back to where the change began: the add-device page through DevicePages, or the
    // email confirmation page.
    if (m_origin == FromAddDevice) {
        m_devices.on_free_rewards_add_device_v3();
    } else if (m_origin == FromEmailConfirmation) {
        m_page.ui.free_reward_stackedWidget->setCurrentWidget(m_page.ui.free_reward_email);
    }
}

void AddressChange::on_free_reward_update_email_confirm_submit_clicked() {
    if (m_updating) return;  // one request at a time
    Ui_qvUIMainMenu& ui = m_page.ui;
    m_updating = true;
    // Taken before the field is locked; the handler gets this copy, not whatever the field holds
    // later.
    const std::string address = ui.free_reward_update_email_address->text().toUtf8().toStdString();
    PageStatus::keepFocusOnPage(ui.free_reward_update_email_address);
    ui.free_reward_update_email_address->setEnabled(false);  // the address sent stays the one shown
    // The old statuses on the confirm page and on the origin page are cleared, so a previous
    // answer is not mistaken for this one.
    for (QLabel* status : {ui.free_reward_update_email_confirm_status, originStatus().status}) status->clear();
    m_status.showButtonBusy(ui.free_reward_update_email_confirm_submit, WindowPage::tr("Sending..."));
    // from and ticket bind the answer to the account and the session that asked; the completion
    // checks both.
    const std::string from = m_page.account.subscriberID().text();
    const AccountSession::Ticket ticket = m_page.session.ticket();
    m_page.tasks.start(
        std::make_shared<qvACC::UpdateSubscriber>(m_page.account.apiToken(), std::string(), address, std::string()),
        [this, from, address, ticket](qvACC::UpdateSubscriber& request) {
            onUpdateSubscriberComplete(request, from, address, ticket);
        });
}

// Runs on the pool thread that finished the request. The account and the widgets are touched only
// in the posted work, on the GUI thread.
void AddressChange::onUpdateSubscriberComplete(qvACC::UpdateSubscriber& request, const std::string& from,
                                               const std::string& address, AccountSession::Ticket ticket) {
    QString error;
    const bool failed = m_status.requestFailed(request.networkCode(), request.request(), &error);
    if (failed) {
        QV_LOG_INFO(kLog, "UpdateSubscriber failed with status: " << request.request().statusCode() << ": "
                                                                  << error.toStdString());
    }
    m_page.tasks.post([this, failed, error, from, address, ticket] {
        // The address sent, not the field's text: the field may have been emptied meanwhile. Only
        // the account that asked takes it (the application moves its saved entry along), also when
        // it signed out meanwhile; one signed in since keeps its own.
        if (!failed && m_page.account.subscriberID().text() == from) {
            m_page.account.setSubscriberID(qvACC::SubscriberID(address));
        } else if (!failed) {
            QV_LOG_INFO(kLog, "UpdateSubscriber answered for an account that is no longer signed in; the current one "
                              "keeps its address.");
        }
        if (!failed) QV_LOG_INFO(kLog, "UpdateSubscriber completed successfully.");
        // With a ticket that is no longer current, the page is left untouched and only the account
        // update above may happen.
        if (m_page.session.isCurrent(ticket)) emailAddressUpdated(failed, error);
    });
}

void AddressChange::emailAddressUpdated(bool failed, const QString& error) {
    Ui_qvUIMainMenu& ui = m_page.ui;
    // The field and Submit are unlocked whether the send failed or not.
    m_updating = false;
    ui.free_reward_update_email_address->setEnabled(true);
    m_status.restoreButton(ui.free_reward_update_email_confirm_submit, WindowPage::tr("Submit"));
    // A user still in the change, on its confirm page or back on its address page (whose field
    // showed the address being sent, locked), is taken to where the answer is said.
    const bool inTheChange =
        rewardPageCurrent(ui.free_reward_update_email_confirm) || rewardPageCurrent(ui.free_reward_update_email);
    if (failed) {
        if (inTheChange) ui.free_reward_stackedWidget->setCurrentWidget(ui.free_reward_update_email_confirm);
        // Read after the switch above: when the confirm page is not on screen, the error is also
        // shown on the origin page so the user still meets it.
        const bool seen = ui.free_reward_update_email_confirm->isVisible();
        m_status.showRequestError(ui.free_reward_update_email_confirm_status, error);  // the confirm page stays
        if (!seen) {
            const StatusLine origin = originStatus();
            m_status.showRequestError(origin.status, error, origin.area,
                                      WindowPage::tr("Your email address was not changed."));
        }
        return;
    }
    // A user still in the change is taken to the add-device page, whatever the origin; otherwise
    // the window's subscriber email text is refreshed where it stands.
    if (inTheChange) {
        m_devices.on_free_rewards_add_device_v3();
    } else {
        m_page.window.updateSubscriberEmailText();
    }
    // The success is told on the add-device page's update button, whichever page opened the
    // change.
    m_status.holdButtonUntilReset(ui.free_reward_add_device_v3_update, WindowPage::tr("Email address updated!"));
}

// Gives the status label and scroll area of the page that opened the change; any origin other than
// email confirmation counts as add device.
AddressChange::StatusLine AddressChange::originStatus() const {
    if (m_origin == FromEmailConfirmation) return {m_page.ui.free_reward_email_status, m_page.ui.free_reward_email_scrollArea};
    return {m_page.ui.free_reward_add_device_v3_status, m_page.ui.free_reward_add_device_v3_scrollArea};
}

}  // namespace qvUI
