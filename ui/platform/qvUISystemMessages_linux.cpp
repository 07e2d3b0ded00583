#include <QDBusConnection>
#include <QMetaObject>
#include <QPointer>

#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvFSShowMeListener.h"
#include "qvUISystemMessages.h"

namespace qvUI {

namespace {

const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
const char kPrepareForSleep[] = "PrepareForSleep";

}  // namespace

SystemMessages::SystemMessages(Handler handler) : m_handler(std::move(handler)) {}

SystemMessages::~SystemMessages() {
    m_showMe.reset();  // joins the listener's thread: no request arrives after this
}

void SystemMessages::listen() { listen(qvCOR::kShowMeMessageName); }

void SystemMessages::listen(const std::string& showMeName) {
    if (m_listening) return;
    m_listening = true;
    // Runs on the listener's thread; the queued call is dropped if this object is gone by then.
    m_showMe = std::make_unique<qvFS::ShowMeListener>(
        [this] {
            QMetaObject::invokeMethod(this, [this] { m_handler(kShowMeMessage, 0); }, Qt::QueuedConnection);
        },
        showMeName);

    QDBusConnection bus = QDBusConnection::systemBus();
    m_watchingPower = bus.isConnected() &&
                      bus.connect(kLogindService, kLogindPath, kLogindManager, kPrepareForSleep, this,
                                  SLOT(prepareForSleep(bool)));
    if (!m_watchingPower) {
        QV_LOG_INFO(kLog, "No system bus with logind: sleep and wake are not watched");
    }
}

bool SystemMessages::isReceivingShowMe() const { return m_showMe && m_showMe->isListening(); }

void SystemMessages::prepareForSleep(bool start) {
    m_handler(kPowerBroadcast, start ? kPowerSuspend : kPowerResumeAutomatic);
}

}  // namespace qvUI

// The header has no source of its own name: its meta-object is compiled here.
#include "moc_qvUISystemMessages.cpp"
