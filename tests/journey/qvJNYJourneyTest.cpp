// A user's whole journey through the product: the real QuenvarVPN program on an X display with
// a real tray (trayer), the real QuenvarService, real OpenVPN servers on the rig, the HTTPS
// stand-ins of the web API and of the accounts site (qvJNYProduct.h). The test sees and uses
// the client only as a user does: its windows, pages, menus and tray icon, through the probe
// Qt loads into it. Each step is a test of its own, run in order on one product; a step whose
// feature the client does not have yet skips and says which; a failed step skips the rest.
//
// Screenshots of every step: <gallery folder>/journey-<step>.png (QV_GALLERY_DIR, else
// <build>/gallery), kept by CI with the gallery's pictures.
//
// Runs in a network namespace of its own; needs root, /dev/net/tun, OpenVPN, Xvfb and trayer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qvJNYProduct.h"
#include "qvTESTEnvironment.h"

namespace {

using namespace std::chrono_literals;
using qvJNY::Product;

// Features of the client this journey reaches that are not built yet: their steps skip.
constexpr char kNoRegionList[] = "";
constexpr char kNoConnect[] = "";
constexpr char kNoUsagePage[] = "";
constexpr char kNoTray[] = "";
constexpr char kNoSignedInMenu[] = "";

boost::filesystem::path pictureFolder() {
    const char* folder = std::getenv("QV_GALLERY_DIR");
    return folder != nullptr && *folder != '\0' ? boost::filesystem::path(folder)
                                                : boost::filesystem::path(qvTEST::binaryDir()) / "gallery";
}

std::string requestedPaths(qvTEST::HttpStandIn& api) {
    std::string paths;
    for (const auto& request : api.requests("https")) paths += request.path + " ";
    return paths;
}

bool requested(qvTEST::HttpStandIn& api, const std::string& path) {
    return requestedPaths(api).find(path + " ") != std::string::npos;
}

class Journey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = Product::missing();
        if (!missing_.empty()) return;
        product_ = std::make_unique<Product>(Product::Options{"", pictureFolder()});
        if (!product_->start()) setUpError_ = product_->error();
    }
    static void TearDownTestSuite() { product_.reset(); }

    void SetUp() override {
        QV_SKIP_IF_MISSING(missing_);
        ASSERT_TRUE(setUpError_.empty()) << setUpError_;
        const std::string step = testing::UnitTest::GetInstance()->current_test_info()->name();
        if (broken_ && step.find("NoSecret") == std::string::npos) GTEST_SKIP() << "an earlier step of the journey failed";
    }
    void TearDown() override {
        if (HasFailure()) {
            broken_ = true;
            if (product_) product_->picture(std::string("failed-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        }
    }

    Product& product() { return *product_; }
    qvJNY::ProbeClient& probe() { return product_->probe(); }
    std::string context() { return "windows: " + probe().ask("windows") + "\npage: " + probe().ask("page") +
                                   "\ntray: " + probe().ask("tray") + "\n" + product_->logs(); }
    // The tray icon's state, one field ("icon", "tip", "visible", ...).
    std::string tray(const std::string& field) {
        const std::string state = " " + probe().ask("tray") + " ";
        const size_t at = state.find(" " + field + "=");
        if (at == std::string::npos) return "";
        const size_t from = at + field.size() + 2;
        return field == "tip" ? state.substr(from, state.size() - from - 1) : state.substr(from, state.find(' ', from) - from);
    }
    bool connectedEverywhere(int connections) {
        return product_->serviceLines("OpenVPN state: Connected") >= connections && product_->openVPNProcesses() == 1 &&
               tray("icon") != disconnectedIcon_;
    }

    static std::unique_ptr<Product> product_;
    static std::string missing_;
    static std::string setUpError_;
    static bool broken_;
    static std::string disconnectedIcon_;
};

std::unique_ptr<Product> Journey::product_;
std::string Journey::missing_;
std::string Journey::setUpError_;
bool Journey::broken_ = false;
std::string Journey::disconnectedIcon_;

TEST_F(Journey, Step01_FirstStartShowsOnboarding) {
    ASSERT_TRUE(product().startClient()) << product().error();
    ASSERT_TRUE(product().waitFor([&] { return product().windowShown("qvUI::OnboardingDialog"); }, 60s)) << context();
    EXPECT_TRUE(product().waitForPage("welcomePage", 30s)) << context();
    EXPECT_TRUE(requested(product().api(), "/onboarding")) << requestedPaths(product().api());
    EXPECT_EQ(tray("available"), "1") << "trayer is the desktop's tray";
    EXPECT_EQ(product().serviceLines("Client connected."), 1) << product().logs();
    EXPECT_EQ(product().openVPNProcesses(), 0);
    disconnectedIcon_ = tray("icon");  // signed out, the connection machine rests in Disconnected
    product().picture("01-onboarding");
}

TEST_F(Journey, Step02_SignInOnTheSignInPage) {
    ASSERT_TRUE(product().finishOnboarding()) << context();
    ASSERT_TRUE(product().waitFor([&] { return product().windowShown("qvUI::MainMenu"); }, 30s)) << context();
    product().picture("02-welcome");
    ASSERT_TRUE(product().signIn()) << context();
    product().picture("02-sign-in");
    ASSERT_TRUE(product().waitForPage("menuPage", 60s)) << "login status: " << probe().ask("text login_status") << "\n"
                                                         << context();
    const std::string paths = requestedPaths(product().api());
    EXPECT_NE(paths.find("/v2/subscriber_login /v2/register_device "), std::string::npos) << paths;
    // The account, its token and its new device reach the service's saved account list (the
    // client saves it when the sign-in is through, so the page may show first).
    EXPECT_TRUE(product().waitFor([&] { return product().serviceLines("Writing accounts to the file") >= 1; }, 30s))
        << product().logs();
    if (kNoTray[0] == '\0') {
        EXPECT_EQ(tray("visible"), "1") << context();
        EXPECT_EQ(tray("embedded"), "1") << "the icon sits in trayer\n" << context();
    }
    product().picture("02-signed-in");
}

TEST_F(Journey, Step03_RegionsLoad) {
    QV_SKIP_IF_MISSING(kNoRegionList);
    ASSERT_TRUE(product().waitFor([&] { return requested(product().api(), "/v2/geo_list"); }, 30s))
        << requestedPaths(product().api());
    ASSERT_TRUE(product().waitFor([&] { return probe().ask("menu").find(":Netherlands") != std::string::npos; }, 30s))
        << probe().ask("menu");
    EXPECT_NE(probe().ask("menu").find(":Germany"), std::string::npos);
    product().picture("03-regions");
}

TEST_F(Journey, Step04_TheAutomaticRegionConnects) {
    QV_SKIP_IF_MISSING(kNoConnect);
    ASSERT_TRUE(product().waitFor([&] { return connectedEverywhere(1); }, 90s)) << context();
    EXPECT_TRUE(requested(product().api(), "/v2/discover.json"));
    // The service's log and the tray's connecting icon can run a moment ahead of the client's
    // connected event: the window gets its turn to show the protected line.
    EXPECT_TRUE(product().waitFor([&] { return probe().ask("state menu_vpn_status_on").substr(0, 9) == "visible=1"; }, 30s))
        << probe().ask("state menu_vpn_status_on") << "\n" << context();
    if (kNoTray[0] == '\0') {
        EXPECT_EQ(tray("visible"), "1");
    }
    product().picture("04-connected");
}

TEST_F(Journey, Step05_AnotherRegionDisconnectsAndReconnects) {
    QV_SKIP_IF_MISSING(kNoRegionList);
    QV_SKIP_IF_MISSING(kNoConnect);
    // The region choice is locked while a connection is being made, until the connected place
    // is known (the tray's entry is greyed out): a choice is made once it is open again.
    ASSERT_TRUE(product().waitFor(
        [&] {
            const std::string menu = probe().ask("menu");
            return menu.find(":Select a region") != std::string::npos &&
                   menu.find(":Select a region(off)") == std::string::npos;
        },
        90s))
        << probe().ask("menu");
    const int discoveries = static_cast<int>(product().api().requests("https").size());
    ASSERT_EQ(probe().ask("trigger Netherlands"), "ok") << probe().ask("menu");
    ASSERT_TRUE(product().waitFor([&] { return product().serviceLines("OpenVPN disconnected with status") >= 1; }, 60s))
        << context();
    ASSERT_TRUE(product().waitFor([&] { return connectedEverywhere(2); }, 90s)) << context();
    EXPECT_GT(static_cast<int>(product().api().requests("https").size()), discoveries);
    EXPECT_NE(probe().ask("menu").find(":Netherlands*"), std::string::npos) << probe().ask("menu");
    product().picture("05-reconnected");
}

TEST_F(Journey, Step06_TheUsagePageShowsTheStandInsUsage) {
    QV_SKIP_IF_MISSING(kNoUsagePage);
    // The "Your usage" tab asks the web API for the usage at once.
    ASSERT_EQ(probe().ask("click free_usage"), "ok") << context();
    ASSERT_TRUE(product().waitFor([&] { return requested(product().api(), "/v2/subscriber_usage"); }, 30s))
        << requestedPaths(product().api());
    // The stand-in's plan: "Free", 500 MB a month, 6000 bytes used this cycle.
    ASSERT_TRUE(product().waitFor([&] { return probe().ask("text menu_planname") == "Free"; }, 30s)) << context();
    // The report lays out the plan's pages again (the map first): the user opens the tab again.
    const auto usageShown = [&] { return probe().ask("state graph_usage_title").substr(0, 9) == "visible=1"; };
    if (!product().waitFor(usageShown, 2s)) {
        ASSERT_EQ(probe().ask("click free_usage"), "ok");
    }
    EXPECT_TRUE(product().waitFor(usageShown, 30s)) << context();
    const std::string menu = probe().ask("menu");
    EXPECT_NE(menu.find(":Your usage: "), std::string::npos) << menu;
    EXPECT_EQ(menu.find(":Your usage: loading"), std::string::npos) << menu;
    EXPECT_NE(menu.find("500 MB"), std::string::npos) << menu;
    product().picture("06-usage");
    probe().ask("click free_home");
}

TEST_F(Journey, Step07_ASecondStartShowsTheFirstWindow) {
    ASSERT_EQ(probe().ask("hide qvUI::MainMenu"), "ok");
    ASSERT_TRUE(product().waitFor([&] { return !product().windowShown("qvUI::MainMenu"); }, 30s)) << context();
    EXPECT_EQ(product().secondStart(), 1) << "a second copy ends with 1\n" << product().logs();
    EXPECT_TRUE(product().waitFor([&] { return product().windowShown("qvUI::MainMenu"); }, 30s)) << context();
    EXPECT_EQ(probe().ask("page"), "menuPage");
    EXPECT_TRUE(product().client().running());
    product().picture("07-shown-again");
}

TEST_F(Journey, Step08_QuitFromTheTrayMenu) {
    if (kNoTray[0] != '\0') {
        // Without the tray menu there is no Quit to choose: the session ends instead.
        product().client().terminate(10s);
        GTEST_SKIP() << kNoTray << "; the client was ended with SIGTERM";
    }
    ASSERT_EQ(probe().ask("trigger Quit"), "ok") << probe().ask("menu");
    ASSERT_TRUE(product().client().wait(30s)) << context();
    // A sanitizer's exit code (ASan 1, TSan 66) has its report in what the client printed.
    EXPECT_EQ(product().client().exitCode(), 0) << product().logs();
    EXPECT_TRUE(product().waitFor([&] { return product().openVPNProcesses() == 0; }, 30s)) << "quitting disconnects";
    EXPECT_TRUE(product().waitFor([&] { return product().serviceLines("Client disconnected.") >= 1; }, 30s));
}

TEST_F(Journey, Step09_StartAgainTheSavedAccountSignsInByItself) {
    ASSERT_FALSE(product().client().running());
    product().api().clearRequests();
    ASSERT_TRUE(product().startClient()) << product().error();
    ASSERT_TRUE(product().waitForPage("menuPage", 60s)) << context();
    EXPECT_FALSE(product().windowShown("qvUI::OnboardingDialog"));
    const std::string paths = requestedPaths(product().api());
    EXPECT_EQ(paths.find("/v2/register_device"), std::string::npos) << "the saved device is used: " << paths;
    if (kNoTray[0] == '\0') {
        EXPECT_EQ(tray("visible"), "1") << context();
    }
    if (kNoConnect[0] == '\0') {
        EXPECT_TRUE(product().waitFor([&] { return product().openVPNProcesses() == 1; }, 90s)) << context();
    }
    product().picture("09-signed-in-again");
}

TEST_F(Journey, Step10_SignOut) {
    QV_SKIP_IF_MISSING(kNoTray);
    QV_SKIP_IF_MISSING(kNoSignedInMenu);
    ASSERT_EQ(probe().ask("trigger Sign out"), "ok") << probe().ask("menu");
    ASSERT_TRUE(product().waitFor([&] { return probe().ask("page") == "loginPage" || probe().ask("page") == "welcomePage"; }, 30s))
        << context();
    EXPECT_TRUE(product().waitFor([&] { return product().openVPNProcesses() == 0; }, 30s)) << "signing out disconnects";
    // The client hears of the end from the service once OpenVPN has gone: its icon follows.
    EXPECT_TRUE(product().waitFor([&] { return tray("icon") == disconnectedIcon_; }, 30s)) << context();
    product().picture("10-signed-out");
}

// Last: every log of the run, the client's, the service's and what both printed.
TEST_F(Journey, Step11_NoSecretInAnyLog) {
    const qvJNY::Secrets& secrets = product().secrets();
    std::string all;
    for (const std::string& file : product().logsHolding("")) all += file + "\n";
    ASSERT_NE(all.find("/Quenvar VPN.log"), std::string::npos) << "the client's log\n" << all;
    ASSERT_NE(all.find("/QuenvarService.log"), std::string::npos) << "the service's log\n" << all;
    for (const std::string& secret : {secrets.password, secrets.apiToken, secrets.devicePassword}) {
        ASSERT_FALSE(secret.empty());
        const auto files = product().logsHolding(secret);
        EXPECT_TRUE(files.empty()) << "\"" << secret << "\" is in " << files.front();
    }
}

}  // namespace
