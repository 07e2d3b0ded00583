#include "qvDMNBenchController.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <memory>

#include "qvACCDevice.h"
#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvCORSha1.h"
#include "qvNETCertificateManager.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTTempFolder.h"
#include "qvUIVPNConnectionController.h"

namespace qvDMNBench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kDeviceID[] = "bench-device-0001";
constexpr auto kConnectTimeout = std::chrono::seconds(30);

// What the controller needs beside the service, made once: Qt's event loop for its posted
// work, the web API's stand-in for discovery, the client's folders in a temporary folder.
struct ControllerWorld {
    explicit ControllerWorld(const qvTEST::OpenVPNRig& rig) {
        curl_global_init(CURL_GLOBAL_ALL);
        qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), standIn.caFile());
        setenv("QV_API_HOST", standIn.httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        if (qvAI::AppInfo* info = const_cast<qvAI::AppInfo*>(qvAI::AppInfo::instance())) {
            info->setPath(qvAI::kApplicationCachePath, folder.path() / "cache");
            info->setPath(qvAI::kLocalSystemApplicationSupportPath, folder.path() / "var" / "Quenvar VPN");
        }
        qvTEST::DiscoveryReply reply;
        reply.servers[0].ip = qvTEST::jsonString(rig.serverAddress());
        reply.config = "";  // the service's own CA, no cipher settings
        standIn.setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(reply.json()));
    }

    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    qvTEST::TempFolder folder;
    qvTEST::HttpStandIn standIn;
};

// Runs Qt's posted work until the flag (or the failure flag) is up or the time is over. The
// wait sleeps between events (a spinning loop would take the processor from the service and
// OpenVPN it measures); wake() ends a sleep from any thread.
bool runUntil(const std::atomic<bool>& flag, const std::atomic<bool>& failed, std::chrono::seconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    QTimer tick;  // wakes the wait now and then, for the time limit
    tick.start(100);
    while (!flag && !failed && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return flag && !failed;
}

void wake() { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User)); }

}  // namespace

std::string controllerRigUser() { return qvCOR::Sha1::hexDigest(kDeviceID); }

Clock::duration connectThroughController(qvVPN::ServiceInterface& vpn, const qvTEST::OpenVPNRig& rig,
                                         std::string& error) {
    static ControllerWorld world(rig);
    qvUI::VPNConnectionController controller(&vpn, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> connected{false}, disconnected{false}, failed{false};
    Clock::time_point connectedAt;
    QObject::connect(&controller, &qvUI::VPNConnectionController::connected, [&] {
        connectedAt = Clock::now();
        connected = true;
        wake();
    });
    QObject::connect(&controller, &qvUI::VPNConnectionController::disconnected, [&] {
        disconnected = true;
        wake();
    });
    for (auto signal : {&qvUI::VPNConnectionController::noVPNServersFound,
                        &qvUI::VPNConnectionController::noInternetReconnecting,
                        &qvUI::VPNConnectionController::vpnAuthFailed, &qvUI::VPNConnectionController::vpnFatalError}) {
        QObject::connect(&controller, signal, [&] {
            failed = true;
            wake();
        });
    }
    const qvACC::Device device(qvACC::DeviceID(kDeviceID), qvACC::Password(rig.credentials().password));

    const Clock::time_point started = Clock::now();
    controller.start(device, nullptr, true);
    if (!runUntil(connected, failed, kConnectTimeout)) {
        error = "the controller did not connect";
        return Clock::duration(-1);
    }
    controller.stop();
    if (!runUntil(disconnected, failed, kConnectTimeout)) {
        error = "the controller did not disconnect";
        return Clock::duration(-1);
    }
    return connectedAt - started;
}

}  // namespace qvDMNBench
