#pragma once
// qvUI::DevicePages: the free plan's add-device reward pages: the download links e-mailed to the
// subscriber or sent to a phone by SMS, and the confirmation e-mail sent again (from the add-device
// page and the e-mail reward's page). The address change that starts from these pages is
// qvUI::AddressChange's.
//
// Pages (of free_reward_stackedWidget):
//     add-device ──SMS──> send-SMS ──sent / back──> add-device
// The SMS page's send button is enabled only while its field's validator accepts the number.
//
// A button that sends says "Sending..." and takes no click from the click until the answer, one
// request at a time: the download links by e-mail (its button), by SMS (the SMS page's send
// button and Return in its field, the field locked meanwhile) and the confirmation e-mail sent
// again (both resend buttons). While the SMS is being sent, the way back onto its page shows it
// as it is. Only when the server took the request (status 0) does it say so: "Download links
// sent!" on the e-mail button, on the add-device page's SMS button, "Confirmation email sent!" on
// both resend buttons, each until the window's 3 s button-reset timer restores them (a reset that
// falls while a request runs leaves its button busy: isBusy). The SMS goes on to the add-device
// page when the user still is on its page; a user who went elsewhere stays there. Any other answer
// gives the button back at once, and its page says why with the sign-in pages' words for it; a
// failure of the SMS that arrives while its page is out of sight is said also on the add-device
// page. A new request clears what its pages said before.
//
// The pages are the account's: a sign-out empties their fields and status lines and gives every
// button back; the answer of a request the account sent before is dropped when it comes.
//
// Owned by the main window; GUI thread, but the completion handlers of the requests run on the
// pool thread, check the request there and post their page work to the GUI thread.
#include <QObject>
#include <QString>

#include <memory>

#include "qvUIAccountSession.h"
#include "qvUIWindowPage.h"

class QPushButton;

namespace qvUI {

class PageStatus;

class DevicePages : public QObject {
    Q_OBJECT
public:
    DevicePages(const WindowPage& page, PageStatus& status);
    ~DevicePages() override;

    // Whether the button's request runs (the reset timer leaves it as it is).
    bool isBusy(const QPushButton* button) const;

public slots:
    // Back onto the add-device page: scrolled to its top, the subscriber's address in its text.
    void on_free_rewards_add_device_v3();
    void on_free_reward_add_device_v3_email_clicked();
    void on_free_reward_add_device_v3_sms_clicked();
    void on_free_reward_send_sms_phone_textChanged(QString text);
    void on_free_reward_send_sms_send_clicked();
    void on_free_reward_send_sms_phone_returnPressed();
    void on_free_reward_add_device_v3_resend_clicked();
    void on_free_reward_email_resend_clicked();

private:
    bool rewardPageCurrent(const QWidget* page) const;
    // Sends the request; its answer goes to `answered` (GUI thread) while the account that asked
    // is signed in. The lines logged: a failure's (with the message) and a success's (or none).
    struct Lines {
        const char* failed;
        const char* succeeded;
    };
    template <class Request>
    void send(std::shared_ptr<Request> request, const Lines& lines,
              void (DevicePages::*answered)(bool failed, const QString& error));
    void onRequestDownloadLinkEmailComplete(bool failed, const QString& error);
    void onSMSDownloadLinkRequestComplete(bool failed, const QString& error);
    void sendDownloadLinksBySMS();
    void resendConfirmationEmail();
    void confirmationEmailSent(bool failed, const QString& error);
    void restoreSMSPage();
    void forget();

    WindowPage m_page;
    PageStatus& m_status;
    bool m_resendingConfirmation = false;  // the confirmation e-mail's request runs
    bool m_emailingDownloadLinks = false;  // the download links' e-mail request runs
    bool m_textingDownloadLinks = false;   // the download links' SMS request runs
    QString m_smsSendSheet;                // the SMS page's send button's own sheet while it sends
};

}  // namespace qvUI
