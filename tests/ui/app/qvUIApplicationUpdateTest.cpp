// The update hand-off end to end: the real client (qvUIApplicationUpdateDriver) with an unpacked
// package in its updater folder hands the update over; the real QuenvarService, which checks the
// package against the update API (the HTTPS stand-in) itself, runs its verified copy as root.
// The client starts the update monitor with a free port and quits on the service's event 6; a
// package the API does not name gives event 7: the error box, the update no longer in progress,
// the check timer running again. And the two ways the user asks for the update: the in-app
// strip's button and the tray menu entry's question. Runs in a network namespace of its own, as root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTTempFolder.h"
#include "qvUPVPNTestPackage.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

std::string driver() { return qvTEST::binaryDir() + "/tests/bin/qvUIApplicationUpdateDriver"; }

class ApplicationUpdateTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_ROOT();
        std::string why;
        folder_ = qvUPTest::makeTrustedUpdateFolder("qv-client-updates", why);
        QV_SKIP_IF_MISSING(why);
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
        qvUPTest::offerUpdate(server_, "3.14.0", genuine_);
        qvTEST::HttpReply reply;
        reply.body = genuine_;
        server_.setReply("/p/update.zip", reply);
        ASSERT_TRUE(service_.start({"QV_UPDATE_FOLDER=" + folder_.string(), "QV_API_HOST=" + server_.httpsHost(),
                                    "QV_API_CA_FILE=" + server_.caFile()}))
            << service_.error();
    }
    void TearDown() override {
        // The service first: an attempt still under way ends before its folder goes.
        service_.process().terminate(30s);
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path marker() const { return folder_ / "ran"; }

    // Runs the client with its updater folder made from the zip (none when empty); its lines.
    std::string runClient(const std::string& zip, int* exitCode, const std::string& scenario = "") {
        // The client is root's: its data folder (and updater folder) lies where every folder on
        // the way is root's and writable by nobody else, as the service requires of the folder
        // it stages from.
        std::vector<std::string> command = {"env", "QV_SYSTEM_DATA_FOLDER=" + service_.dataFolder().string(),
                                            "XDG_DATA_HOME=" + (folder_ / "data").string(),
                                            "QV_CONNECTIVITY_TEST_HOST=127.0.0.1:9", "QV_DRIVER_SCENARIO=" + scenario};
        if (!zip.empty()) {
            const fs::path file = temp.path() / "package.zip";
            qvUPTest::writeFile(file, zip);
            command.push_back("QV_DRIVER_PACKAGE=" + file.string());
        }
        command.push_back(driver());
        const fs::path output = temp.path() / "client.out";
        fs::remove(output);
        qvTEST::ChildProcess client;
        EXPECT_TRUE(client.start(command, output.string())) << client.error();
        EXPECT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
        *exitCode = client.exitCode();
        return qvTEST::TempFolder::read(output);
    }

    fs::path folder_;
    std::string genuine_;
    qvTEST::HttpStandIn server_;
    qvDMNTest::InstalledService service_;
};

TEST_F(ApplicationUpdateTest, ClientStartsTheMonitorAndQuitsOnceTheServiceRunsTheInstaller) {
    int code = -1;
    const std::string out = runClient(genuine_, &code);
    EXPECT_EQ(code, 0) << out << service_.log();
    EXPECT_NE(out.find("handedOver 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("box "), std::string::npos) << out;

    // The installer the service ran (as root) got the monitor's port in its parameter file. Both
    // run on after the client has gone: each marker is there once its program has written it.
    const std::string ran = qvTEST::waitForText(marker());
    ASSERT_FALSE(ran.empty()) << service_.log();
    EXPECT_EQ(ran.rfind("installer genuine\n", 0), 0u) << ran;
    EXPECT_NE(ran.find("uid 0\n"), std::string::npos) << ran;
    const std::size_t at = ran.find("kInstallParameterPortList|");
    ASSERT_NE(at, std::string::npos) << ran;
    const std::string port = ran.substr(at + 26, ran.find(',', at) - at - 26);
    EXPECT_GT(std::stoi(port), 0);
    const std::string monitor = qvTEST::waitForText(temp.path() / "monitor");
    EXPECT_NE(monitor.find("monitor\narg " + port + "\n"), std::string::npos) << monitor;
}

TEST_F(ApplicationUpdateTest, RefusedPackageShowsTheErrorAndChecksAgain) {
    int code = -1;
    const std::string swapped = qvUPTest::package(marker(), temp.path() / "monitor", "swapped");
    const std::string out = runClient(swapped, &code);
    EXPECT_NE(out.find("handedOver 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("box Update error: Update process failed. Unable to start update installer process.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("updateError updateInProgress 0 timer 1\n"), std::string::npos) << out << service_.log();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ApplicationUpdateTest, MissingInstallerAsksNothingOfTheService) {
    int code = -1;
    const std::string out = runClient("", &code);
    EXPECT_NE(out.find("box Update error: Update process failed. Installer binary dir does not exist at "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("QVUpdInstaller.exe.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("failed updateInProgress 0 timer 1\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(temp.path() / "monitor"));
}

// The in-app strip's button asks for the update only while the strip shows it; the tray menu's
// update entry only once the user said Yes.
TEST_F(ApplicationUpdateTest, StripButtonAndQuestionAskForTheUpdateOnlyWhenMeant) {
    int code = -1;
    const std::string out = runClient("", &code, "buttons");
    EXPECT_EQ(code, 0) << out;
    for (const char* line : {"strip-connecting 0\n", "strip-update 1\n", "confirm-cancel 1\n", "confirm-yes 2\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    const std::string question = "closed QMessageBox: Update Quenvar VPN: Do you want to update Quenvar VPN?\n";
    const std::size_t first = out.find(question);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(question, first + 1), std::string::npos) << out;
}

}  // namespace
