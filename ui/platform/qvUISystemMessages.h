#pragma once
// qvUI::SystemMessages: the two system messages the main window answers, as (message,
// parameter) pairs handed to one handler on the GUI thread:
//
//     kShowMeMessage,   0                        a second start of the client asks to be shown
//     kPowerBroadcast,  kPowerSuspend (4)        the system is about to sleep
//     kPowerBroadcast,  kPowerResumeAutomatic (18)  the system has woken up
//
// On this platform a second start reaches the running client over the per-user show-me socket
// (qvFSShowMe.h), and sleep and wake come from logind's PrepareForSleep(bool) signal on the
// system bus (true before sleeping, false after waking). Without a system bus (containers, CI)
// the power events are not watched; without the socket (the name is taken) the show-me
// message is not received; either is logged once and the client works on.
//
// Owned by the main window; made, used and destroyed on the GUI thread. The show-me listener's
// thread hands each request to the GUI thread (a queued call on this object), so the handler
// always runs there and never after the destructor.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace qvFS {
class ShowMeListener;
}

namespace qvUI {

class SystemMessages : public QObject {
    Q_OBJECT
public:
    // The show-me message's number (the first number of the registered-message range).
    static const unsigned kShowMeMessage = 0xC000;
    static const unsigned kPowerBroadcast = 536;
    static const unsigned long kPowerSuspend = 4;
    static const unsigned long kPowerResumeAutomatic = 18;

    using Handler = std::function<bool(unsigned message, unsigned long parameter)>;

    explicit SystemMessages(Handler handler);
    ~SystemMessages() override;

    // Starts receiving both messages; the show-me socket under this message name. Again: nothing.
    void listen(const std::string& showMeName);
    void listen();  // the client's own show-me message name
    bool isListening() const { return m_listening; }
    bool isReceivingShowMe() const;
    bool isWatchingPower() const { return m_watchingPower; }

private slots:
    void prepareForSleep(bool start);

private:
    Handler m_handler;
    std::unique_ptr<qvFS::ShowMeListener> m_showMe;
    bool m_listening = false;
    bool m_watchingPower = false;
};

}  // namespace qvUI
