#include "qvDMNApplication.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "qvACCAccountFile.h"
#include "qvAIAppInfo.h"
#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"
#include "qvAPIHosts.h"
#include "qvCORSettings.h"
#include "qvDMNClientLockFile.h"
#include "qvNETCertificateManager.h"
#include "qvDMNServiceFolderAccess.h"
#include "qvCORLogAndContinue.h"
#include "qvIPCMessageServer.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNService.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNUpdateStaging.h"

namespace qvDMN {
namespace {

constexpr char kAccountFileName[] = "account_info.qv";

enum State { kStarting = 0, kRunning = 1, kStopping = 2, kStopped = 3 };

// How the run's listening on the client port went, for the start that waits for it.
enum class Listen { Pending, Listening, Failed, NotServed };

// Binding a loopback port takes microseconds; this only guards against a worker that never ran.
constexpr std::chrono::seconds kListenDeadline{10};

// The service asks the web API itself before it runs an update (qvVPNUpdateStaging.h): its
// certificate is checked against the system's CA bundle, or the one the installation names.
void trustAPICertificates() {
    const std::string file = qvCOR::setting(qvCOR::Setting::ApiCAFile);
    if (!file.empty()) qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), file);
}

}  // namespace

struct Application::Impl {
    explicit Impl(const std::string& name)
        : appInfo(qvAPP::VPN::Application::buildId(), name, qvAPP::VPN::Application::version()),
          // The log is the service group's to read (the troubleshooting archive of a member's client).
          startup(appInfo, appInfo.path(qvAI::kLocalSystemCachePath), qvCOR::setting(qvCOR::Setting::ServiceGroup)) {
        trustAPICertificates();
    }

    void connectRelays();
    void setSettingsDirectory();
    void run();
    void runIoUntilStopped();
    void stop();

    void onClientConnected(unsigned int id);
    void onClientDisconnected(unsigned int id);
    void onMessageReceived(unsigned int id, const std::string& text);
    void broadcastConnectionState(qvVPN::ConnectionEvent event);
    void broadcast(const qvIPC::Command& notification);
    void sendConnectionState(const qvVPN::Requester& requester, qvVPN::ConnectionEvent event);
    qvVPN::Requester requesterOf(const qvIPC::MessageServer& server, unsigned int id) const;

    qvAI::AppInfo appInfo;
    qvAPP::VPN::Application startup;
    std::thread worker;
    boost::asio::io_context io;
    std::shared_ptr<qvIPC::MessageServer> server;  // guarded by lock; non-null while a run serves
    int state = kStopped;                           // guarded by lock
    Listen listen = Listen::Pending;                // guarded by lock; announced on listenChanged
    std::string listenError;                        // guarded by lock
    std::condition_variable listenChanged;
    std::mutex lock;
    qvVPN::Service vpn;
    unsigned int clientCount = 0;  // worker thread only
    bool earlierUpdatesCleared = false;  // worker thread only: the first run that listens clears them
    // The program's own number of each client's connection, never given twice (a client id is
    // reused once its client left): an update's outcome reaches the connection that asked, or
    // nobody. Worker thread only.
    std::map<unsigned int, uint64_t> connections;
    uint64_t lastConnection = 0;
};

// Every VPN event becomes a notification for every client; an update's outcome goes to the
// client that asked for it alone.
void Application::Impl::connectRelays() {
    vpn.connected().connect([this](const qvNET::Endpoint& endpoint) {
        broadcast(qvVPN::StartedNotificationCommand(endpoint));
    });
    vpn.disconnected().connect([this] { broadcastConnectionState(qvVPN::kEventDisconnected); });
    vpn.reconnecting().connect([this] { broadcastConnectionState(qvVPN::kEventReconnecting); });
    vpn.stopped().connect([this] { broadcastConnectionState(qvVPN::kEventStopped); });
    vpn.tunnelDriverLoadError().connect([this] { broadcastConnectionState(qvVPN::kEventTunnelDriverLoadError); });
    vpn.authenticationFailed().connect([this] { broadcastConnectionState(qvVPN::kEventAuthenticationFailed); });
    vpn.fatal().connect([this](const std::string& message) {
        QV_LOG_ERROR(kLog, "VPN Fatal Error:" << message);
        broadcastConnectionState(qvVPN::kEventFatalError);
    });
    vpn.updateStarted().connect(
        [this](const qvVPN::Requester& requester) { sendConnectionState(requester, qvVPN::kEventUpdateStarted); });
    vpn.updateError().connect([this](const qvVPN::Requester& requester, const std::string& message) {
        QV_LOG_ERROR(kLog, "VPN Fatal Error:" << message);
        sendConnectionState(requester, qvVPN::kEventUpdateError);
    });
}

void Application::Impl::setSettingsDirectory() {
    const boost::filesystem::path folder = appInfo.path(qvAI::kLocalSystemApplicationSupportPath);
    boost::system::error_code error;
    if (!boost::filesystem::exists(folder, error)) {
        boost::filesystem::create_directories(folder, error);
        if (error) QV_LOG_ERROR(kLog, "Could not create settings directory " << folder.string());
    }
    appInfo.setPath(qvAI::kAccountSettingsPath, folder / kAccountFileName);
    const gid_t group = ServiceFolderAccess::group(qvCOR::setting(qvCOR::Setting::ServiceGroup));
    ServiceFolderAccess::prepare(folder, group);
    ClientLockFile::prepare(folder.parent_path(), group);
    // A save killed before its rename left its temporary file (an old account list) behind.
    qvACC::removeStaleTemporaryFiles((folder / kAccountFileName).string());
}

void Application::Impl::broadcastConnectionState(qvVPN::ConnectionEvent event) {
    broadcast(qvVPN::ConnectionStateNotificationCommand(event));
}

// Called from any thread; the worker finds the requester's connection. Dropped when that
// connection is gone (or no server serves). The step holds the requester's connection until it
// has handed the text to the server: the hold's release comes behind it.
void Application::Impl::sendConnectionState(const qvVPN::Requester& requester, qvVPN::ConnectionEvent event) {
    const std::string text =
        qvIPC::serializeToString(qvAPP::writeCommand, qvVPN::ConnectionStateNotificationCommand(event));
    boost::asio::post(io, [this, connection = requester.connection, due = requester.answerDue, text] {
        std::shared_ptr<qvIPC::MessageServer> current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = server;
        }
        for (const auto& [id, number] : connections) {
            if (number == connection && current) current->send(id, text);
        }
    });
}

// Called from any thread; the server posts the text to the worker. Dropped when no server serves.
void Application::Impl::broadcast(const qvIPC::Command& notification) {
    std::shared_ptr<qvIPC::MessageServer> current;
    {
        std::lock_guard<std::mutex> guard(lock);
        current = server;
    }
    if (!current) return;
    current->broadcast(qvIPC::serializeToString(qvAPP::writeCommand, notification));
}

void Application::Impl::run() {
    auto messageServer = std::make_shared<qvIPC::MessageServer>(io);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state != kStarting) {  // a stop came before the run began
            state = kStopped;
            listen = Listen::NotServed;
            listenChanged.notify_all();
            return;
        }
        state = kRunning;
        server = messageServer;
    }
    messageServer->messageReceived().connect([this](unsigned int id, const std::string& text) { onMessageReceived(id, text); });
    messageServer->clientConnected().connect([this](unsigned int id) { onClientConnected(id); });
    messageServer->clientDisconnected().connect([this](unsigned int id) { onClientDisconnected(id); });
    try {
        messageServer->startTCP(qvAPP::VPN::Application::kServicePort);
    } catch (const std::exception& error) {
        QV_LOG_FATAL(kLog, "Could not listen for clients on 127.0.0.1:" << qvAPP::VPN::Application::kServicePort
                                                                           << ": " << error.what());
        std::lock_guard<std::mutex> guard(lock);
        listen = Listen::Failed;
        listenError = error.what();
        listenChanged.notify_all();
    }
    bool listening = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        listening = listen == Listen::Pending;
        if (listening) listen = Listen::Listening;
        listenChanged.notify_all();
    }
    if (listening) {
        if (!earlierUpdatesCleared) {
            // The port is ours, so no other service runs, and no client has been served yet, so no
            // attempt of this one: what lies in the update folder's "received" an earlier run left.
            qvVPN::UpdateStaging::clearReceived(qvCOR::setting(qvCOR::Setting::UpdateFolder));
            earlierUpdatesCleared = true;
        }
        runIoUntilStopped();
    } else {
        io.stop();  // a stop arriving now tears the server down itself
    }
    QV_LOG_INFO(kLog, "io_service run completed.");
    {
        std::lock_guard<std::mutex> guard(lock);
        server.reset();
    }
    messageServer.reset();  // reports every client still connected
    io.restart();
    {
        // Stopped only now: a new start may run the io_context again.
        std::lock_guard<std::mutex> guard(lock);
        state = kStopped;
    }
    QV_LOG_DEBUG(kLog, "Application::Impl::run fully complete.");
}

// Runs the io_context until stop(); a handler that throws is logged and serving goes on.
void Application::Impl::runIoUntilStopped() {
    auto work = boost::asio::make_work_guard(io);
    while (!qvCOR::logAndContinue(kLog, "Uncaught error while serving clients", [this] { io.run(); })) {
    }
}

void Application::Impl::stop() {
    QV_LOG_DEBUG(kLog, "Application::Impl::stop");
    std::shared_ptr<qvIPC::MessageServer> current;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state == kStarting) {
            state = kStopping;  // run() sees it and ends before serving
            return;
        }
        if (state != kRunning) return;
        state = kStopping;
        current = server;
    }
    current->stop();  // the last-client rule runs on the worker meanwhile
    io.stop();
}

void Application::Impl::onClientConnected(unsigned int id) {
    QV_LOG_INFO(kLog, "Client connected.");
    ++clientCount;
    connections[id] = ++lastConnection;
}

void Application::Impl::onClientDisconnected(unsigned int id) {
    QV_LOG_INFO(kLog, "Client disconnected.");
    connections.erase(id);
    if (clientCount > 0) --clientCount;
    if (clientCount != 0) return;
    if (vpn.isRunning()) {
        QV_LOG_INFO(kLog, "VPN Service still running.  Terminating...");
        vpn.stop(0);
        QV_LOG_INFO(kLog, "Finished terminating VPN service.");
    } else if (vpn.isConnecting()) {
        QV_LOG_INFO(kLog, "VPN Service is connecting.  Canceling...");
        vpn.cancel();
        QV_LOG_INFO(kLog, "Finished canceling VPN service.");
    }
}

void Application::Impl::onMessageReceived(unsigned int id, const std::string& text) {
    std::shared_ptr<qvIPC::Command> command;
    if (!qvAPP::readCommand(command, text)) {
        QV_LOG_ERROR(kLog, "Could not deserialize command.");
        return;
    }
    if (!command) return;
    std::shared_ptr<qvIPC::MessageServer> current;
    {
        std::lock_guard<std::mutex> guard(lock);
        current = server;
    }
    if (!current) return;
    qvIPC::MessageServerResponder responder(*current, id, qvAPP::writeCommand);
    responder.addService<qvVPN::Runner>(vpn);
    qvVPN::Requester requester = requesterOf(*current, id);
    responder.addService<qvVPN::Requester>(requester);
    qvCOR::logAndContinue(kLog, "A command from client " + std::to_string(id) + " failed",
                          [&] { command->doPerform(responder); });
}

// Who sends the message in hand: the kernel's owner of its connection, as the server admitted
// it (an update's folder must be the sender's), the connection's own number, and a hold on it
// for an outcome that comes later.
qvVPN::Requester Application::Impl::requesterOf(const qvIPC::MessageServer& server, unsigned int id) const {
    qvVPN::Requester requester;
    const auto found = connections.find(id);
    if (found != connections.end()) requester.connection = found->second;
    requester.uid = server.clientUid(id);
    requester.answerDue = server.answerDue(id);
    return requester;
}

Application::Application(const std::string& name) : impl_(std::make_shared<Impl>(name)) {
    impl_->connectRelays();
    impl_->setSettingsDirectory();
}

Application::~Application() {
    stop();
    if (impl_->worker.joinable()) impl_->worker.join();
}

void Application::start() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (impl_->state != kStopped) return;
        finished = std::move(impl_->worker);  // a previous run has ended its work
        impl_->state = kStarting;
        impl_->listen = Listen::Pending;
        impl_->listenError.clear();
        impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
    }
    if (finished.joinable()) finished.join();
    std::unique_lock<std::mutex> guard(impl_->lock);
    if (!impl_->listenChanged.wait_for(guard, kListenDeadline, [this] { return impl_->listen != Listen::Pending; })) {
        throw std::runtime_error("the service did not begin to listen for clients within " +
                                 std::to_string(kListenDeadline.count()) + " seconds");
    }
    if (impl_->listen == Listen::Failed) {
        throw std::runtime_error("cannot listen for clients on 127.0.0.1:" +
                                 std::to_string(qvAPP::VPN::Application::kServicePort) + ": " + impl_->listenError);
    }
}

void Application::stop() { impl_->stop(); }

std::string Application::logPlace() const {
    if (!impl_->startup.logFile().empty()) return impl_->startup.logFile().string();
    return "as " + impl_->startup.logConfiguration().string() + " sets it";
}

}  // namespace qvDMN
