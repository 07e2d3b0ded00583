#pragma once
// qvUI::AddressChange: the change of the subscriber's e-mail address, begun from the add-device
// page or the e-mail reward's page.
//
// Pages (of free_reward_stackedWidget):
//     add-device ──update──> address (origin 0) ──OK / Return──> confirm ──changed──> add-device
//     e-mail confirmation ──update──> address (origin 1)
//     confirm ──back──> address (the typed address stays); address ──back──> its origin
// The OK button is enabled only while the field's validator accepts the address.
//
// The confirm page's submit button says "Sending..." and takes no click from the click until the
// answer, one request at a time, the address field locked meanwhile; the way back onto its pages
// shows them as they are. The answer counts the user still in the change, on its confirm page or
// back on its address page however they came there: a change made goes on to the add-device page
// saying "Email address updated!" on its update button (until the window's 3 s button-reset timer);
// a refusal brings the confirm page back saying why, with the sign-in pages' words for it. A
// failure that arrives while the change is out of sight is said also, with what failed, on the
// page the user comes back through (add-device, or the e-mail page when the address page was last
// opened from there).
//
// The address counts only when the server answered with success (status 0): it goes to the account
// that asked (the application then moves its saved entry to it), never to one signed in while the
// request ran; any other answer leaves the saved subscriber id alone. The pages are the account's:
// a sign-out empties the address field and the status lines and gives the submit button back; the
// pages' part of an answer for an account that signed out is dropped.
//
// Owned by the main window; GUI thread, but the request's completion runs on the pool thread,
// checks the request there and posts its page work to the GUI thread.
#include <QObject>
#include <QString>

#include <string>

#include "qvUIAccountSession.h"
#include "qvUIWindowPage.h"

class QLabel;
class QScrollArea;

namespace qvACC {
class UpdateSubscriber;
}

namespace qvUI {

class DevicePages;
class PageStatus;

class AddressChange : public QObject {
    Q_OBJECT
public:
    AddressChange(const WindowPage& page, PageStatus& status, DevicePages& devices);
    ~AddressChange() override;

public slots:
    void on_free_reward_add_device_v3_update_clicked();
    void on_free_reward_email_update_email_clicked();
    void on_free_reward_update_email_address_textChanged(QString text);
    void on_free_reward_update_email_ok_clicked();
    void on_free_reward_update_email_address_returnPressed();
    void on_free_reward_update_email_confirm_submit_clicked();
    void on_free_reward_update_email_return_clicked();
    // Back onto the address page from its confirm page.
    void on_free_rewards_update_email();

private:
    struct StatusLine {
        QLabel* status;
        QScrollArea* area;
    };
    // The status line of the page the change was begun from.
    StatusLine originStatus() const;
    bool rewardPageCurrent(const QWidget* page) const;
    void openUpdateEmailPage(int origin);
    void confirmUpdateEmail();
    // `from`: the address of the account that asked; `address`: the one sent.
    void onUpdateSubscriberComplete(qvACC::UpdateSubscriber& request, const std::string& from,
                                    const std::string& address, AccountSession::Ticket ticket);
    void emailAddressUpdated(bool failed, const QString& error);
    void forget();

    WindowPage m_page;
    PageStatus& m_status;
    DevicePages& m_devices;
    int m_origin = 0;        // 0: the address page was opened from add-device, 1: from e-mail confirmation
    bool m_updating = false;  // the request runs
};

}  // namespace qvUI
