/*
 * Sets up process-wide state while the application object is built. It registers the app info,
 * picks the client API key by the staging setting, derives the bundle paths, configures logging
 * and installs the crash handler. Logging uses an owner-checked configuration file if one exists,
 * else a built-in rolling file appender that can be shared with a group. Warnings gathered during
 * set-up go into the start banner.
 */
#include "qvAPPVPNApplication.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "qvAPPCrashHandler.h"
#include "qvAPPLogFileAppender.h"
#include "qvCORLog.h"
#include "qvCORLogBudget.h"
#include "qvCORSettings.h"
#include "qvSYSNameService.h"

namespace qvAPP {
namespace VPN {
namespace {

namespace fs = boost::filesystem;

// A configuration file names any file as a log and any appender class: a program running as
// root takes it only from a file and folder that root owns and nobody else may write.
bool trustedForRoot(const fs::path& file) {
    // Only an effective root user is checked; any other user accepts any configuration file.
    if (::geteuid() != 0) return true;
    for (const fs::path& entry : {file, file.parent_path()}) {
        struct stat st{};
        if (::lstat(entry.c_str(), &st) != 0) return false;
        // The owner must be root, and neither group nor others may write. For example, a
        // root-owned entry with mode 0644 passes and one with 0664 fails.
        if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    }
    return true;
}

bool entryExists(const fs::path& path) {
    boost::system::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing; a lookup error
    // counts as absent.
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

// 64 bytes the client builds at run time, one variant per key choice.
qvAI::StartupBlock startupBlock(const std::string& clientKey) {
    qvAI::StartupBlock block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(clientKey[i % clientKey.size()]);
    return block;
}

}  // namespace

// The log folder is the user cache path and no log group is set, so the log files stay private.
Application::Application(qvAI::AppInfo& info) { init(info, info.path(qvAI::kUserCachePath)); }

Application::Application(qvAI::AppInfo& info, const boost::filesystem::path& logFolder, const std::string& logGroup)
    : logGroup_(logGroup) {
    init(info, logFolder);
}

Application::~Application() {
    // The counts of lines the log's budget has left out so far, before the program ends.
    qvCOR::logBudgetNotes(qvCOR::LogBudget::shared().endNow());
    // The handler is dropped only after the budget notes are logged, so a crash while they are
    // written still gets a dump.
    crashHandler_.reset();
}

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

    // Logging is configured before the crash handler, so a failure to create the crash folder can
    // be logged.
    configureLogging(logFolder);

    const fs::path crashFolder = logFolder / kCrashLogsFolderName;
    createCrashHandler(crashFolder);
    info.setPath(qvAI::kUserCrashLogsPath, crashFolder);

    info.setStartupBlock(startupBlock(key));

    QV_LOG_INFO(kLog, std::string(64, '='));
    QV_LOG_INFO(kLog, "Starting " << version());
    if (!logGroupProblem_.empty()) {
        QV_LOG_WARN(kLog, logGroupProblem_ << ": the log is readable by its user alone");
    }
    if (!ignoredLogConfig_.empty()) {
        QV_LOG_WARN(kLog, "Ignored log configuration \"" << ignoredLogConfig_
                                 << "\": a program running as root takes it only from a file and folder "
                                    "owned by root and writable by nobody else");
    }
}

void Application::configureLogging(const boost::filesystem::path& logFolder) {
    // Whatever the program creates (its log files first) is private to its user.
    ::umask(::umask(0) | 077);

    // The desktop is searched before application support. The first trusted file wins and skips
    // the built-in set-up.
    for (const char* key : {qvAI::kUserDesktopPath, qvAI::kUserApplicationSupportPath}) {
        const fs::path file = info_->path(key) / kLogConfigFileName;
        if (!entryExists(file)) continue;
        if (trustedForRoot(file)) {
            log4cxx::PropertyConfigurator::configure(file.string());
            logFile_.clear();
            logConfiguration_ = file;
            return;
        }
        // Only the first rejected file is remembered for the start-up warning; the search goes on
        // to the next location.
        if (ignoredLogConfig_.empty()) ignoredLogConfig_ = file.string();
    }

    // The built-in configuration: everything from DEBUG up into <folder>/<name>.log, rolled over
    // at 1 MB into one older file (the sizes the log's budget counts on, qvCORLogBudget.h).
    gid_t group = LogFileAppender::kNoGroup;
    // A lookup that finds nothing or fails leaves the group unset, so the log stays private and
    // the reason is kept for the banner.
    if (!logGroup_.empty()) {
        const qvSYS::GroupAnswer entry = qvSYS::groupByName(logGroup_);
        if (entry.found()) {
            group = entry->gid;
        } else if (entry.none()) {
            logGroupProblem_ = "The group \"" + logGroup_ + "\" does not exist";
        } else {
            logGroupProblem_ = "Could not look up the group \"" + logGroup_ + "\": " + entry.failure();
        }
    }
    auto appender = std::make_shared<LogFileAppender>(group);
    appender->setName(LOG4CXX_STR("logfile"));
    appender->setLayout(std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%d [%-5t] %5p %c{1} - %m%n")));
    const fs::path logFile = logFolder / (info_->name() + ".log");
    appender->setFile(logFile.string());
    appender->setMaximumFileSize(qvCOR::kLogRollBytes);
    appender->setMaxBackupIndex(qvCOR::kLogBackups);
    log4cxx::helpers::Pool pool;
    // Options take effect only on activation, which opens the file and so calls createWriter,
    // where the file is shared with the group.
    appender->activateOptions(pool);
    const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    root->setLevel(log4cxx::Level::getDebug());
    root->addAppender(appender);
    log4cxx::LogManager::getLoggerRepository()->setConfigured(true);
    logFile_ = logFile;
    logConfiguration_.clear();
}

void Application::createCrashHandler(const boost::filesystem::path& folder) {
    fs::path dumpFolder = "NUL";
    boost::system::error_code error;
    // An existing folder is used as is. Otherwise it is created, and only a creation without error
    // makes it the dump folder; else dumps go to NUL.
    if (fs::exists(folder, error) || (fs::create_directories(folder, error), !error)) {
        dumpFolder = folder;
    } else {
        QV_LOG_WARN(kLog, "Could not create crash log directory at: " << folder.string());
    }
    // The old handler is destroyed first, restoring the earlier dispositions, so the new one saves
    // those rather than the old handler's.
    crashHandler_.reset();
    crashHandler_ = std::make_unique<CrashHandler>(dumpFolder);
}

}  // namespace VPN
}  // namespace qvAPP
