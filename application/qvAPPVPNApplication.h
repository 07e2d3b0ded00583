#pragma once
// qvAPP::VPN::Application: the start-up object both programs build right after their
// qvAI::AppInfo. Its constructor, on the owner's thread and before any other component
// logs, registers the AppInfo as the process-wide instance, chooses the web-API client key,
// moves the bundle and resource folders one level up (an installed tree is
// <prefix>/bin/<programs> with resources in <prefix>), configures logging, installs the
// crash-dump writer and writes the start banner. (libcurl is set up by the first HTTP request,
// so that a program that makes none, the service, does not load it.)
//
// Owned by the client's application object and by the service's daemon application for the
// program's whole life. The signals fire on the thread that performs the saved-state
// notifications (the client's IPC thread).
#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "qvAIAppInfo.h"

namespace qvACC {
namespace VPN {
class AccountsContainer;
}
}  // namespace qvACC

namespace qvAPP {

class CrashHandler;

namespace VPN {

class Application {
public:
    // Client: logs into the folder of kUserCachePath.
    explicit Application(qvAI::AppInfo& info);
    // Service: logs into the given folder; its log files are shared with the group of that name
    // (0640, qvAPPLogFileAppender.h) when one is given and exists.
    Application(qvAI::AppInfo& info, const boost::filesystem::path& logFolder, const std::string& logGroup = "");
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static std::string buildId();  // "qv0211"
    static std::string version();  // "3.13.41"

    // The log configuration file looked for on the desktop, then in the support folder.
    static constexpr char kLogConfigFileName[] = "qvvpn.logconfig.txt";
    static constexpr char kCrashLogsFolderName[] = "CrashLogs";

    // The service's answers to the saved-state commands (application/commands): whether the
    // account file was written, and the account list the service holds (empty when it has none).
    boost::signals2::signal<void(bool saved)> stateSaved;
    boost::signals2::signal<void(const qvACC::VPN::AccountsContainer&)> stateRestored;

    // The loopback port of the link between client and service (its two ends:
    // qvAPPServiceLink.h, with the command set).
    static constexpr unsigned short kServicePort = 50505;

    // Where the log goes: the built-in log file, or (then logFile() is empty) the log
    // configuration file that replaced the built-in logging.
    const boost::filesystem::path& logFile() const { return logFile_; }
    const boost::filesystem::path& logConfiguration() const { return logConfiguration_; }

    void init(qvAI::AppInfo& info, const boost::filesystem::path& logFolder);
    void configureLogging(const boost::filesystem::path& logFolder);
    void createCrashHandler(const boost::filesystem::path& folder);

private:
    qvAI::AppInfo* info_ = nullptr;
    std::unique_ptr<CrashHandler> crashHandler_;
    std::string ignoredLogConfig_;  // a configuration file refused for its owner or mode
    std::string logGroup_;          // the group that may read the log files; empty: none
    // Why the group named for the log is not the log's: it does not exist, or could not be looked
    // up (said once the log is set up); empty: it is, or none was named.
    std::string logGroupProblem_;
    boost::filesystem::path logFile_;
    boost::filesystem::path logConfiguration_;
};

}  // namespace VPN
}  // namespace qvAPP
