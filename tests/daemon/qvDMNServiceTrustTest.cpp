// The real QuenvarService against the local users it must stay fair and closed to: one
// member's idle connections leave room for root and for other members, the client's lock file
// goes to the service group alone, a member's text writes no line of the service's log, a
// member's saves of the account list warn of nothing in the service's own folder, a member's link to the cipher settings file outlives no restart, and a service run as root
// refuses an installation that anyone but root could change. Members act through setpriv, as
// they would, and their requests come over connections they own; the program runs in a
// network namespace of its own (the service's port is its own).
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qvDMNTestService.h"
#include "qvIPCClientShares.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvDMNTest::InstalledService;

using Clients = qvDMNTest::UserClients;

class ServiceTrust : public qvDMNTest::MembersTest {
protected:
    void SetUp() override {
        MembersTest::SetUp();
        if (IsSkipped()) return;
        clientsProgram = programForUsers("tests/bin/qvDMNClientConnections");
    }
    std::vector<std::string> clients(int count) const { return {clientsProgram.string(), std::to_string(count)}; }

    fs::path clientsProgram;
};

// The service's folder is 0710 of the service group by design (members open the one file they
// write there): a member's saves of the account list write the file, its owner's alone, and
// warn of nothing.
TEST_F(ServiceTrust, AMembersSavesWarnOfNothingInTheServicesOwnFolder) {
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    qvDMNTest::ServiceClient client;
    std::string why;
    ASSERT_TRUE(client.connect(&why, member.uid())) << why;
    for (int save = 0; save < 2; ++save) EXPECT_TRUE(client.saveStateAnswered(qvACC::VPN::AccountsContainer()));
    const fs::path folder = service.dataFolder() / "QuenvarService";
    struct stat info {};
    ASSERT_EQ(::stat((folder / "account_info.qv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0710u);
    EXPECT_EQ(service.log().find("of the accounts file is open to others"), std::string::npos) << service.log();
}

// A member opens connection after connection and leaves them idle: it gets its share, and
// another member and root are still served; the refusals reach the log.
TEST_F(ServiceTrust, OneMembersIdleConnectionsLeaveRoomForRootAndOtherMembers) {
    qvTEST::SystemUser other(member, "b");
    if (!other.made()) GTEST_SKIP() << other.why();
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();

    const std::size_t share = qvIPC::ClientShares::kClientsPerUser;
    const int many = static_cast<int>(share) + 8;
    Clients hog(member.command(clients(many)), temp.path() / "hog.out");
    EXPECT_EQ(hog.served(), "served " + std::to_string(share) + " of " + std::to_string(many)) << service.log();
    Clients second(other.command(clients(1)), temp.path() / "other.out");
    EXPECT_EQ(second.served(), "served 1 of 1") << service.log();
    Clients root(clients(2), temp.path() / "root.out");
    EXPECT_EQ(root.served(), "served 2 of 2") << service.log();
    EXPECT_NE(service.log().find("refused a client of uid " + std::to_string(member.uid()) + ": already " +
                                 std::to_string(share) + " clients of this user"),
              std::string::npos)
        << service.log();
}

// The lock that keeps one client per machine is the service group's to take, nobody else's.
TEST_F(ServiceTrust, TheClientLockFileIsTheServiceGroups) {
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    struct stat status {};
    ASSERT_EQ(0, ::lstat((service.dataFolder() / "Quenvar VPN" / "Quenvar.lock").c_str(), &status)) << service.log();
    const group* entry = ::getgrnam(member.group().c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, entry->gr_gid);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A member's request carries a line in the service's own log shape after a line end: the
// service's log file, which the group reads and troubleshooting archives take, holds only the
// service's own lines afterwards, the member's text escaped inside one of them.
TEST_F(ServiceTrust, AMembersTextWritesNoLineIntoTheServicesLog) {
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    qvDMNTest::ServiceClient client;
    std::string why;
    ASSERT_TRUE(client.connect(&why, member.uid())) << why;

    const std::string forged = "2026-01-01 07:00:00,000 [0x7f00aa] FATAL os - the member wrote this";
    const fs::path installer = "/tmp/qv-none\n" + forged + "\r\n" + forged + "/update/installer/QVUpdInstaller.exe";
    client.vpn().performUpdate(installer, "/tmp/qv-none\n" + forged + "/IPA");
    ASSERT_TRUE(client.events.waitFor("updateError")) << client.events.text() << service.log();
    const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
    std::string log;
    // Read once the line holding it, and any after it, are whole.
    EXPECT_TRUE(qvTEST::eventually([&] {
        log = qvTEST::TempFolder::read(logFile);
        return log.find("\\n" + forged) != std::string::npos && log.back() == '\n';
    }, 60s)) << "the member's text reached no line of the log\n" << log;

    // Every line is one the service began: its layout's date, thread and level, never the member's.
    const std::regex ownLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[^\]]+\] +[A-Z]+ .*)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        EXPECT_TRUE(std::regex_match(line, ownLine)) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

// A member links the cipher settings file into its own folder and writes it: after a restart
// the service's file is a new one, empty and the group's, and the member's text stayed in the
// member's link alone, so it reaches no later tunnel.
TEST_F(ServiceTrust, AMembersHardLinkToTheCipherFileSurvivesNoRestart) {
    InstalledService service;
    // The service's machine-wide folder where the member can reach it, as /var/lib is.
    const fs::path data = reachable.makeFolder("var");
    const std::vector<std::string> environment = {"QV_SERVICE_GROUP=" + member.group(),
                                                  "QV_SYSTEM_DATA_FOLDER=" + data.string()};
    ASSERT_TRUE(service.start(environment)) << service.error();
    const fs::path cipher = data / "QuenvarService" / "cipher.ovpn";
    const fs::path own = reachable.makeOwnedBy("member", member.uid(), member.gid());
    const fs::path link = own / "kept.ovpn";
    std::string output;
    ASSERT_EQ(member.run({"ln", cipher.string(), link.string()}, &output), 0) << output;
    ASSERT_EQ(member.run({"sh", "-c", "printf 'cipher none\\n' > \"$0\"", link.string()}, &output), 0) << output;
    ASSERT_EQ(qvTEST::TempFolder::read(cipher), "cipher none\n");

    service.process().signal(SIGTERM);
    ASSERT_TRUE(service.process().wait(30s)) << service.log();
    ASSERT_TRUE(service.start(environment)) << service.error();

    struct stat made {};
    struct stat kept {};
    ASSERT_EQ(::lstat(cipher.c_str(), &made), 0);
    ASSERT_EQ(::lstat(link.c_str(), &kept), 0);
    EXPECT_NE(made.st_ino, kept.st_ino);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_nlink, 1u);
    EXPECT_EQ(made.st_size, 0);
    EXPECT_EQ(made.st_uid, 0u);
    const group* entry = ::getgrnam(member.group().c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(made.st_gid, entry->gr_gid);
    EXPECT_EQ(made.st_mode & 07777, 0660u);
    EXPECT_EQ(kept.st_nlink, 1u);
    EXPECT_EQ(qvTEST::TempFolder::read(link), "cipher none\n");
    const std::string log = qvTEST::TempFolder::read(data / "QuenvarService" / "QuenvarService.log");
    EXPECT_NE(log.find("\"" + cipher.string() + "\" has 2 links; replaced by a fresh one"), std::string::npos) << log;
    // The member still writes the new file, as its client does.
    EXPECT_EQ(member.run({"sh", "-c", "printf 'auth SHA256\\n' > \"$0\"", cipher.string()}, &output), 0) << output;
    EXPECT_EQ(qvTEST::TempFolder::read(cipher), "auth SHA256\n");
}

// Run as root, the service starts only from an installation nobody else can change: its
// program folder and program, its configuration folder, OpenVPN's template and the CA files,
// and every folder above them. Each case spoils one, and the start fails with a FATAL line
// naming the path and what it is to the service.
TEST_F(ServiceTrust, ARootServiceRefusesAnInstallationOthersCanChange) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the system's user \"nobody\"";
    // A folder anyone can write, where a link of the installation may lead.
    const fs::path shared = temp.path() / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    const fs::path outside = fs::canonical(shared);
    temp.write("shared/ta.key", "key\n");
    struct Case {
        const char* name;
        const char* spoiled;  // below the prefix ("" for the prefix itself)
        std::function<void(const fs::path&)> spoil;
        const char* before;  // the refusal's words before the path, and after it
        const char* why;
    };
    const Case cases[] = {
        {"the program folder writable by its group", "bin",
         [](const fs::path& p) { ::chmod(p.c_str(), 0775); }, "the program folder ",
         " is writable by its group or by others"},
        {"the program writable by others", "bin/QuenvarService",
         [](const fs::path& p) { ::chmod(p.c_str(), 0757); }, "the service program ",
         " is writable by its group or by others"},
        {"the prefix a user's", "",
         [&](const fs::path& p) { ::chown(p.c_str(), nobody->pw_uid, 0); }, "",
         ", a folder above the program folder, is not owned by root"},
        {"the configuration folder writable by others", "config",
         [](const fs::path& p) { ::chmod(p.c_str(), 0777); }, "the configuration folder ",
         " is writable by its group or by others"},
        {"the template a user's", "config/client.ovpn",
         [&](const fs::path& p) { ::chown(p.c_str(), nobody->pw_uid, 0); }, "OpenVPN's client template ",
         " is not owned by root"},
        {"a CA file writable by its group", "config/ca.crt",
         [](const fs::path& p) { ::chmod(p.c_str(), 0664); }, "the VPN servers' CA file ",
         " is writable by its group or by others"},
        {"the tls-auth key a link into a folder others can change", "config/ta.key",
         [&](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink(outside / "ta.key", p);
         },
         "", ", a folder above the tls-auth key, is writable by its group or by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledService service;
        const fs::path config = service.prefix() / "config";
        fs::create_directories(config);
        for (const char* name : {"client.ovpn", "ca.crt", "ta.key"}) {
            std::ofstream((config / name).string()) << name << "\n";
            ::chmod((config / name).c_str(), 0644);
        }
        const fs::path spoiled = *c.spoiled != '\0' ? service.prefix() / c.spoiled : service.prefix();
        c.spoil(spoiled);
        std::string output;
        const int code = qvTEST::ChildProcess::run(
            {"env", "QV_SYSTEM_DATA_FOLDER=" + service.dataFolder().string(), "HOME=" + service.home().string(),
             (service.prefix() / "bin" / "QuenvarService").string()},
            &output, 60s);
        const std::string log =
            qvTEST::TempFolder::read(service.dataFolder() / "QuenvarService" / "QuenvarService.log") + output;
        EXPECT_EQ(code, 1) << log;
        const std::string named = c.spoiled == std::string("config/ta.key") ? outside.string() : spoiled.string();
        EXPECT_NE(log.find("FATAL"), std::string::npos) << log;
        EXPECT_NE(log.find(c.before + ("\"" + named + "\"") + c.why), std::string::npos) << log;
    }
}

}  // namespace
