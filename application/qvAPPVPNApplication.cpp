#include "qvAPPVPNApplication.h"

#include <log4cxx/helpers/properties.h>
#include <log4cxx/propertyconfigurator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "qvAPPCrashHandler.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"

namespace qvAPP {
namespace VPN {
namespace {

namespace fs = boost::filesystem;

// A configuration file names any file as a log and any appender class: a program running as
// root takes it only from a file and folder that root owns and nobody else may write.
bool trustedForRoot(const fs::path& file) {
    if (::geteuid() != 0) return true;
    for (const fs::path& entry : {file, file.parent_path()}) {
        struct stat st{};
        if (::lstat(entry.c_str(), &st) != 0) return false;
        if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    }
    return true;
}

bool entryExists(const fs::path& path) {
    boost::system::error_code error;
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

// 64 bytes the client builds at run time, one variant per key choice.
qvAI::StartupBlock startupBlock(const std::string& clientKey) {
    qvAI::StartupBlock block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(clientKey[i % clientKey.size()]);
    return block;
}

}  // namespace

Application::Application(qvAI::AppInfo& info) { init(info, info.path(qvAI::kUserCachePath)); }

Application::Application(qvAI::AppInfo& info, const boost::filesystem::path& logFolder) { init(info, logFolder); }

Application::~Application() { crashHandler_.reset(); }

std::string Application::buildId() { return "qv0211"; }
std::string Application::version() { return "3.13.41"; }

void Application::init(qvAI::AppInfo& info, const boost::filesystem::path& logFolder) {
    info_ = &info;
    qvAI::AppInfo::setInstance(&info);

    const bool staging = qvCOR::isDefined(qvCOR::Setting::Staging);
    const std::string key = qvCOR::setting(staging ? qvCOR::Setting::StagingClientAPIKey
                                                   : qvCOR::Setting::ProductionClientAPIKey);
    info.setClientAPIKey(key);

    const fs::path bundle = info.path(qvAI::kApplicationContainerPath).parent_path();
    info.setPath(qvAI::kApplicationBundlePath, bundle);
    info.setPath(qvAI::kApplicationResourcePath, bundle);
    info.setPath(qvAI::kApplicationBundleContainerPath, bundle.parent_path());

    configureLogging(logFolder);

    const fs::path crashFolder = logFolder / kCrashLogsFolderName;
    createCrashHandler(crashFolder);
    info.setPath(qvAI::kUserCrashLogsPath, crashFolder);

    info.setStartupBlock(startupBlock(key));

    QV_LOG_INFO(kLog, std::string(64, '='));
    QV_LOG_INFO(kLog, "Starting " << version());
    if (!ignoredLogConfig_.empty()) {
        QV_LOG_WARN(kLog, "Ignored log configuration \"" << ignoredLogConfig_
                                 << "\": a program running as root takes it only from a file and folder "
                                    "owned by root and writable by nobody else");
    }
}

void Application::configureLogging(const boost::filesystem::path& logFolder) {
    // Whatever the program creates (its log files first) is private to its user.
    ::umask(::umask(0) | 077);

    for (const char* key : {qvAI::kUserDesktopPath, qvAI::kUserApplicationSupportPath}) {
        const fs::path file = info_->path(key) / kLogConfigFileName;
        if (!entryExists(file)) continue;
        if (trustedForRoot(file)) {
            log4cxx::PropertyConfigurator::configure(file.string());
            logFile_.clear();
            logConfiguration_ = file;
            return;
        }
        if (ignoredLogConfig_.empty()) ignoredLogConfig_ = file.string();
    }

    log4cxx::helpers::Properties properties;
    properties.setProperty(LOG4CXX_STR("log4j.rootLogger"), LOG4CXX_STR("DEBUG, logfile"));
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile"), LOG4CXX_STR("org.apache.log4j.RollingFileAppender"));
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile.layout"), LOG4CXX_STR("org.apache.log4j.PatternLayout"));
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile.layout.ConversionPattern"),
                           LOG4CXX_STR("%d [%-5t] %5p %c{1} - %m%n"));
    const fs::path logFile = logFolder / (info_->name() + ".log");
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile.File"), logFile.string());
    logFile_ = logFile;
    logConfiguration_.clear();
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile.MaxFileSize"), LOG4CXX_STR("1MB"));
    properties.setProperty(LOG4CXX_STR("log4j.appender.logfile.MaxBackupIndex"), LOG4CXX_STR("1"));
    log4cxx::PropertyConfigurator::configure(properties);
}

void Application::createCrashHandler(const boost::filesystem::path& folder) {
    fs::path dumpFolder = "NUL";
    boost::system::error_code error;
    if (fs::exists(folder, error) || (fs::create_directories(folder, error), !error)) {
        dumpFolder = folder;
    } else {
        QV_LOG_WARN(kLog, "Could not create crash log directory at: " << folder.string());
    }
    crashHandler_.reset();
    crashHandler_ = std::make_unique<CrashHandler>(dumpFolder);
}

}  // namespace VPN
}  // namespace qvAPP
