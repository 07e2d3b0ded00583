#pragma once
// qvUI::UsagePoller: the body of the two account pollers, qvUI::BandwidthController
// (qvACC::BandwidthRequest) and qvUI::FeatureController (qvACC::FeatureRequest): the schedule
// (qvUIUsagePoll.h), the slots and signals they share, the request on the shared pool and the
// reading of its outcome. Each controller adds its request and its success signal; what else
// differs between the two is data (Rules):
//
//                              bandwidth                          features
//     timer line               "Bandwidth usages - Random ..."    "Feature stats - Random ..."
//     line before a request    "Performing bandwidth request."    none
//     older answer dropped     "An older usage answer ..."        "An older feature status ..."
//     sendRequest in LoggedOut asks nothing                       asks
//     session error            clears the network-error flag      leaves it
//     another API error        clears the flag, nothing else      a network error
//
//     sendRequest / onTimeOut / onNetworkErrorOccurred
//                              re-arm the timer (90 s base after a network error), then request
//                              now unless that restart followed a network error, or the account
//                              machine (when the rules name one) is in LoggedOut
//     perform                  one request now, nothing else (nothing before setAccount)
//     stop                     stops the timer; the answers of the requests still out (the
//                              account's that signs out) are dropped when they come
//     overlapping requests     (the window's "Your usage" beside the timed poll) answer in any
//                              order: an answer, or a failure, older than the answer taken last
//                              is dropped with the rules' line (qvUI::NewestAnswer)
//     finished request         success        -> flag cleared, the controller's success signal
//                              session error  -> invalidAPISession(message)  (20, 21, 3304)
//                              API error      -> as the rules say
//                              network error  -> flag set, networkErrorOccurred()
//                                                -> onNetworkErrorOccurred (nothing sent at once)
//
// Ownership and threads: a controller is owned by the application object; the slots, the
// timer and setInterval run on the GUI thread. Requests run on the shared pool; their
// completion reads the outcome there and hands it, with the finished request, to the GUI
// thread, which emits the signals, only while the poller is open (qvUIWindowTasks.h): each controller's destructor calls
// close() first, so a completion that arrives after the controller is gone is dropped.
#include <QObject>
#include <QString>

#include <functional>

#include "qvUINewestAnswer.h"
#include "qvUIUsagePoll.h"
#include "qvUIWindowTasks.h"

namespace qvACC { namespace VPN { class Account; } }
namespace qvAPI { class Request; }

namespace qvUI {

class LoginStatus;

class UsagePoller : public QObject {
    Q_OBJECT
public:
    struct Rules {
        const char* timerLog;
        const char* requestLog;           // null: no line
        const char* olderAnswerLog;       // an answer older than the one taken is dropped
        const LoginStatus* logins;  // null: sendRequest asks whatever the machine's state
        bool sessionErrorClearsFlag;
        bool apiErrorIsNetworkError;
    };

    void setAccount(qvACC::VPN::Account& account) { account_ = &account; }
    // The poll interval in seconds; below 1 stops the timer. Sends nothing.
    void setInterval(int seconds) { poll_.setInterval(seconds); }
    void stopTimer() { stop(); }
    const UsagePoll& poll() const { return poll_; }

signals:
    void networkErrorOccurred();
    void invalidAPISession(const QString& error);

public slots:
    void sendRequest();
    void onTimeOut() { sendRequest(); }
    void onNetworkErrorOccurred() { sendRequest(); }
    void stop();

protected:
    UsagePoller(const Rules& rules, UsagePoll::Seams seams, QObject* parent);
    // One request now: the controller calls start with its request type.
    virtual void perform() = 0;
    // Starts a Request for the account; on success `succeeded` runs on the pool thread.
    template <class Request>
    void start(std::function<void(Request& finished)> succeeded);
    // Drops every completion from now on; the controller's destructor calls it first.
    void close() { tasks_.close(); }

private:
    // On the GUI thread: the outcome's flag and signals (a session error's with the API's
    // message); true for a success.
    bool applyOutcome(UsagePoll::Outcome outcome, const QString& sessionMessage);

    const Rules rules_;
    qvACC::VPN::Account* account_ = nullptr;
    UsagePoll poll_;
    unsigned round_ = 0;  // counts the stops: a request's answer counts only in its own round
    NewestAnswer answers_;  // the order the requests were asked in
    WindowTasks tasks_;
};

}  // namespace qvUI
