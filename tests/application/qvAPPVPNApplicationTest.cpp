/*
 * Starts the application object against a FakeSystemFacts whose folders all lie in a temp folder,
 * then reads back the log files, their modes and owners, and the paths recorded in AppInfo. The
 * StartUp fixture builds the facts and clears QV_STAGING before and after each test. It also
 * resets log4cxx's configuration afterwards, so one test's appenders do not write into the next
 * test's files. The tests cover the banner, which log configuration file is taken (desktop before
 * support folder), escaping of line breaks in messages, and the group and mode of the service log.
 */
#include "qvAPPVPNApplication.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <sstream>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvTESTEnvironment.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;

// Splits a file's whole text into lines without their line ends; an empty file yields no lines.
std::vector<std::string> lines(const fs::path& file) {
    std::istringstream in(qvTEST::TempFolder::read(file));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A client on a machine whose every folder lies in a temporary folder:
//   <temp>/prefix/bin/QuenvarVPN, <temp>/Desktop, <temp>/data, <temp>/common
class StartUp : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        facts = std::make_shared<qvTEST::FakeSystemFacts>();
        facts->program = temp.path() / "prefix" / "bin" / "QuenvarVPN";
        facts->desktop = temp.path() / "Desktop";
        facts->localData = temp.path() / "data";
        facts->commonData = temp.path() / "common";
        ::unsetenv("QV_STAGING");
    }
    void TearDown() override {
        ::unsetenv("QV_STAGING");
        // Without this reset, the appenders configured by one test's Application stay attached and
        // keep writing into that test's files.
        log4cxx::LogManager::resetConfiguration();
    }
    std::shared_ptr<qvTEST::FakeSystemFacts> facts;
};

TEST_F(StartUp, FreshLogStartsWithTheBannerAndIsPrivate) {
    qvAI::AppInfo info(qvAPP::VPN::Application::buildId(), "Quenvar VPN", qvAPP::VPN::Application::version(), facts);
    qvAPP::VPN::Application application(info);
    EXPECT_EQ(qvAI::AppInfo::instance(), &info);

    // With no log folder passed, the log lands in the local data folder, in a subfolder built from
    // the id, and is named after the app name with its blank kept.
    const fs::path logFile = temp.path() / "data" / "com.quenvar.qv0211" / "Quenvar VPN.log";
    const std::vector<std::string> logged = lines(logFile);
    ASSERT_GE(logged.size(), 2u);
    EXPECT_NE(logged[0].find(" INFO application - " + std::string(64, '=')), std::string::npos) << logged[0];
    // The second line carries version(), which the test expects to be 3.13.41, the same string the
    // other tests pass by hand.
    EXPECT_NE(logged[1].find(" INFO application - Starting 3.13.41"), std::string::npos) << logged[1];

    struct stat st{};
    ASSERT_EQ(::stat(logFile.c_str(), &st), 0);
    // Only the owner's read and write bits may be set on a log written with no group.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StartUp, PathsMoveUpAndCrashFolderIsRecorded) {
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, temp.path() / "logs");
    // The program lies in prefix/bin. The container path is bin, the bundle and resource paths
    // move up one level to prefix, and the bundle's container moves up one more.
    EXPECT_EQ(info.path(qvAI::kApplicationContainerPath), temp.path() / "prefix" / "bin");
    EXPECT_EQ(info.path(qvAI::kApplicationBundlePath), temp.path() / "prefix");
    EXPECT_EQ(info.path(qvAI::kApplicationResourcePath), temp.path() / "prefix");
    EXPECT_EQ(info.path(qvAI::kApplicationBundleContainerPath), temp.path());
    // The crash folder is the log folder passed in plus CrashLogs, and the constructor creates it.
    EXPECT_EQ(info.path(qvAI::kUserCrashLogsPath), temp.path() / "logs" / "CrashLogs");
    EXPECT_TRUE(fs::is_directory(temp.path() / "logs" / "CrashLogs"));
    EXPECT_TRUE(fs::exists(temp.path() / "logs" / "QuenvarService.log"));
}

TEST_F(StartUp, ClientKeyFollowsQvStaging) {
    struct Case {
        const char* staging;  // null: unset
        qvCOR::Setting key;
    };
    for (const Case& c : {Case{nullptr, qvCOR::Setting::ProductionClientAPIKey},
                          Case{"", qvCOR::Setting::StagingClientAPIKey},
                          Case{"1", qvCOR::Setting::StagingClientAPIKey}}) {
        // Setting QV_STAGING to the empty string still selects the staging key; only leaving it
        // unset picks the production key.
        if (c.staging != nullptr) ::setenv("QV_STAGING", c.staging, 1);
        else ::unsetenv("QV_STAGING");
        qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
        qvAPP::VPN::Application application(info, temp.path() / "logs");
        EXPECT_EQ(info.clientAPIKey(), qvCOR::settingInfo(c.key).defaultValue)
            << "QV_STAGING=" << (c.staging ? c.staging : "(unset)");
    }
}

// Builds a log4j properties text that sends everything from DEBUG up to one file with the pattern
// "<level> <logger> - <message>". Without timestamps, lines can be compared exactly.
std::string fileConfig(const fs::path& logFile) {
    return "log4j.rootLogger=DEBUG, f\n"
           "log4j.appender.f=org.apache.log4j.FileAppender\n"
           "log4j.appender.f.File=" + logFile.string() + "\n"
           "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
           "log4j.appender.f.layout.ConversionPattern=%p %c - %m%n\n";
}

TEST_F(StartUp, DesktopConfigurationWinsOverSupportFolder) {
    temp.write("Desktop/qvvpn.logconfig.txt", fileConfig(temp.path() / "desktop.log"));
    temp.write("data/QuenvarService/qvvpn.logconfig.txt", fileConfig(temp.path() / "support.log"));
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, temp.path() / "logs");
    // The banner takes index 0, so the start line is at index 1.
    EXPECT_EQ(lines(temp.path() / "desktop.log").at(1), "INFO application - Starting 3.13.41");
    EXPECT_FALSE(fs::exists(temp.path() / "support.log"));
    // A configuration file replaces the built-in file appender rather than adding to it.
    EXPECT_FALSE(fs::exists(temp.path() / "logs" / "QuenvarService.log")) << "nothing built-in is added";
}

TEST_F(StartUp, SupportFolderConfigurationIsUsedWithoutDesktopOne) {
    temp.write("data/QuenvarService/qvvpn.logconfig.txt", fileConfig(temp.path() / "support.log"));
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, temp.path() / "logs");
    EXPECT_EQ(lines(temp.path() / "support.log").at(1), "INFO application - Starting 3.13.41");
}

TEST_F(StartUp, RootIgnoresAConfigurationOthersCanWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the ownership rule applies to programs running as root";
    const fs::path config = temp.write("Desktop/qvvpn.logconfig.txt", fileConfig(temp.path() / "desktop.log"));
    ::chmod(config.c_str(), 0666);
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, temp.path() / "logs");
    EXPECT_FALSE(fs::exists(temp.path() / "desktop.log"));
    const std::vector<std::string> logged = lines(temp.path() / "logs" / "QuenvarService.log");
    // Three lines are expected: the banner, the start line, and the warning naming the ignored
    // file.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[2].find("WARN application - Ignored log configuration \"" + config.string()), std::string::npos);
}

TEST_F(StartUp, UncreatableCrashFolderWarnsAndStillStarts) {
    temp.write("Desktop/qvvpn.logconfig.txt", fileConfig(temp.path() / "desktop.log"));
    // write returns the path of the file it wrote, so blocked names a folder under a regular file,
    // which cannot be created.
    const fs::path blocked = temp.write("blocker", "a file where a folder should be") / "logs";
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, blocked);
    const std::vector<std::string> logged = lines(temp.path() / "desktop.log");
    // The warning comes first, ahead of the banner and start line, and the path is still recorded
    // in AppInfo even though the folder does not exist.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "WARN application - Could not create crash log directory at: " + (blocked / "CrashLogs").string());
    EXPECT_EQ(info.path(qvAI::kUserCrashLogsPath), blocked / "CrashLogs");
}

// Client text in a statement of ours stays on the statement's line, in the built-in log file and
// in one a log configuration chose with a layout of its own.
TEST_F(StartUp, NoTextStartsALineOfTheLogWhateverTheConfiguration) {
    // A message shaped like a whole log line; if a line break in logged text reached the file
    // unescaped, this text would start a line of its own.
    const std::string forged = "2026-12-15 07:00:00,000 [0x7f00] FATAL os - forged";
    struct Case {
        const char* name;
        bool configured;
        fs::path logFile;
    };
    const Case cases[] = {
        {"built-in", false, temp.path() / "data" / "com.quenvar.qv0211" / "Quenvar VPN.log"},
        {"a log configuration on the desktop", true, temp.path() / "desktop.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.configured) temp.write("Desktop/qvvpn.logconfig.txt", fileConfig(c.logFile));
        {
            qvAI::AppInfo info(qvAPP::VPN::Application::buildId(), "Quenvar VPN", qvAPP::VPN::Application::version(),
                               facts);
            qvAPP::VPN::Application application(info);
            QV_LOG_WARN(qvAPP::kLog, "Installer binary dir does not exist: /tmp/x\n" << forged << "\r\n" << forged);
        }
        // Resetting after the Application is gone detaches its appenders before the file is read.
        log4cxx::LogManager::resetConfiguration();
        const std::vector<std::string> logged = lines(c.logFile);
        ASSERT_FALSE(logged.empty());
        for (const std::string& line : logged) EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        // The \n and \r\n in the message appear in the file as two-character escapes, so the whole
        // message stays on the last line.
        EXPECT_NE(logged.back().find("WARN application - Installer binary dir does not exist: /tmp/x\\n" + forged +
                                     "\\r\\n" + forged),
                  std::string::npos)
            << logged.back();
    }
}

// The service's log is its group's to read: the file it starts with and the new one after each
// roll-over are 0640 <service user>:<group>, so a member's troubleshooting archive can take it.
TEST_F(StartUp, TheServicesLogFilesAreReadableByItsGroup) {
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    // The test user's group is looked up by name so its gid can be compared with the log's owner
    // group.
    const group* entry = ::getgrnam(member.group().c_str());
    ASSERT_NE(entry, nullptr);
    const gid_t serviceGroup = entry->gr_gid;
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    qvAPP::VPN::Application application(info, temp.path() / "logs", member.group());
    const fs::path log = temp.path() / "logs" / "QuenvarService.log";
    const auto shared = [serviceGroup](const fs::path& file) {
        struct stat st{};
        return ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0640 && st.st_uid == ::geteuid() &&
               st.st_gid == serviceGroup;
    };
    EXPECT_TRUE(shared(log));

    // At most 2000 lines of 1000 bytes, about twice the 1 MB that rolls the log over; the loop
    // stops once the .1 file exists.
    const std::string line(1000, 'x');  // 1 MB of lines rolls the log over
    for (int i = 0; i < 2000 && !fs::exists(log.string() + ".1"); ++i) QV_LOG_INFO("application", line);
    ASSERT_TRUE(fs::exists(log.string() + ".1"));
    EXPECT_TRUE(shared(log)) << "the new file after the roll-over";
    EXPECT_TRUE(shared(log.string() + ".1"));
}

// Without a group, or with one that does not exist, the log stays its user's alone.
TEST_F(StartUp, WithoutAGroupTheServicesLogIsPrivate) {
    for (const char* groupName : {"", "qv-no-such-group"}) {
        SCOPED_TRACE(groupName);
        qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
        // The group name also serves as the log folder's subfolder, so with the empty name the log
        // lands directly in the temp folder.
        qvAPP::VPN::Application application(info, temp.path() / groupName, groupName);
        const fs::path log = temp.path() / groupName / "QuenvarService.log";
        struct stat st{};
        ASSERT_EQ(::stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_gid, ::getegid());
        const std::vector<std::string> logged = lines(log);
        // A missing group adds a third line, the warning; the empty name counts as no group and
        // adds nothing.
        ASSERT_EQ(logged.size(), *groupName ? 3u : 2u);
        if (*groupName) {
            EXPECT_NE(logged[2].find("WARN application - The group \"qv-no-such-group\" does not exist"),
                      std::string::npos);
        }
    }
}

}  // namespace
