// The daemon application in this process: start and stop in every order, clients coming and
// going, the settings folder. The VPN is never started here (the end-to-end test does that).
#include "qvDMNApplication.h"

#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

using namespace std::chrono_literals;

// Returns a connected descriptor, which the caller must close, or -1 when nothing accepts on the
// service's loopback port; a failed attempt's socket is closed here, so repeated polling leaks no
// descriptors.
int connectToService() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(qvAPP::VPN::Application::kServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// Each attempt stores its result in fd, so the value returned is that of the last attempt: a
// connected socket, or -1 if none succeeded before the 60 s ran out.
int connectWhenListening() {
    int fd = -1;
    qvTEST::eventually([&] { return (fd = connectToService()) >= 0; }, 60s, 10ms);
    return fd;
}

// Points the system data folder and HOME into the test's temporary folder, so the daemon's
// settings land there.
class DaemonApplication : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        ::setenv("QV_SYSTEM_DATA_FOLDER", (temp.path() / "var").c_str(), 1);
        ::setenv("HOME", (temp.path() / "home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QV_SYSTEM_DATA_FOLDER");
        // Clears logging set up during one test so it does not carry into the next.
        log4cxx::LogManager::resetConfiguration();
    }
};

TEST_F(DaemonApplication, PreparesTheSettingsFolderAndTheAccountFile) {
    // What a save killed before its rename left behind goes at start.
    const boost::filesystem::path folder = temp.path() / "var" / "QuenvarService";
    // Left there before construction so that the check below shows construction itself removes it.
    temp.write("var/QuenvarService/account_info.qv.tmp", "an old account list");
    qvDMN::Application daemon("QuenvarService");
    EXPECT_FALSE(boost::filesystem::exists(folder / "account_info.qv.tmp"));
    EXPECT_TRUE(boost::filesystem::is_directory(folder));
    ASSERT_NE(qvAI::AppInfo::instance(), nullptr);
    // The account file's path follows QV_SYSTEM_DATA_FOLDER, set in SetUp.
    EXPECT_EQ(qvAI::AppInfo::instance()->path(qvAI::kAccountSettingsPath), folder / "account_info.qv");
    // Discovery's cipher settings file, made at start for the client to fill.
    EXPECT_TRUE(boost::filesystem::is_regular_file(folder / "cipher.ovpn"));
    EXPECT_EQ(boost::filesystem::file_size(folder / "cipher.ovpn"), 0u);
}

TEST_F(DaemonApplication, StopWhileStartingIsHonoured) {
    // Twenty rounds give the stop many chances to land at different points of the start.
    for (int i = 0; i < 20; ++i) {
        qvDMN::Application daemon("QuenvarService");
        daemon.start();
        daemon.stop();
    }  // each destruction joins its worker: a stop that was lost would hang here
    EXPECT_EQ(connectToService(), -1);
}

TEST_F(DaemonApplication, ClientsComeAndGoAndAStartedDaemonRestarts) {
    qvDMN::Application daemon("QuenvarService");
    qvTEST::LogCapture log;
    daemon.start();
    daemon.start();  // one worker
    int first = connectWhenListening();
    ASSERT_GE(first, 0);
    // Left unchecked here; the wait below for two INFO lines shows both connections were accepted.
    int second = connectToService();
    ASSERT_TRUE(qvTEST::eventually([&] { return log.messages("daemon", "INFO").size() >= 2; }, 60s));
    ::close(first);
    ::close(second);
    // Four lines expected: two connects, then two disconnects once both sockets are closed.
    EXPECT_TRUE(qvTEST::eventually([&] { return log.messages("daemon", "INFO").size() >= 4; }, 60s));
    EXPECT_EQ(log.messages("daemon", "INFO"),
              (std::vector<std::string>{"Client connected.", "Client connected.", "Client disconnected.",
                                        "Client disconnected."}));

    daemon.stop();
    // The restart waits until the first run has fully completed.
    ASSERT_TRUE(log.waitFor("DEBUG", "daemon", "Application::Impl::run fully complete."));
    daemon.start();  // a completed run can be followed by another
    const int again = connectWhenListening();
    EXPECT_GE(again, 0);
    ::close(again);
}

TEST_F(DaemonApplication, GarbageIsLoggedAndTheClientStaysConnected) {
    qvDMN::Application daemon("QuenvarService");
    qvTEST::LogCapture log;
    daemon.start();
    const int client = connectWhenListening();
    ASSERT_GE(client, 0);
    const std::string garbage = "not a command";
    // A four-byte big-endian length prefix; the 13-byte payload fits in the last byte, giving {0,
    // 0, 0, 13}.
    const unsigned char header[4] = {0, 0, 0, static_cast<unsigned char>(garbage.size())};
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test process.
    ASSERT_EQ(::send(client, header, 4, MSG_NOSIGNAL), 4);
    ASSERT_EQ(::send(client, garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
    EXPECT_TRUE(log.waitFor("ERROR", "daemon", "Could not deserialize command."));
    // A payload that fails to deserialize is logged, and the connection is not dropped.
    EXPECT_FALSE(log.contains("INFO", "daemon", "Client disconnected."));
    ::close(client);
}

}  // namespace
