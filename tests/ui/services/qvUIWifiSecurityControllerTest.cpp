// The Wi-Fi security controller over a stand-in network and clock: the decision table of a check,
// the warning's answers, the 48-hour memory in "ssids.txt" and what a hostile SSID cannot do.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <boost/filesystem/operations.hpp>
#include <optional>

#include "qvNETWiFiNetwork.h"
#include "qvTESTFakeWireless.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTTempFolder.h"
#include "qvUISettings.h"
#include "qvUIWifiSecurityController.h"
#include "qvUIWifiSecurityDialog.h"

namespace {

using qvUI::KnownSSIDs;
using qvUI::WifiSecurityController;
using qvUI::WifiSecurityDialog;
namespace fs = boost::filesystem;

constexpr int64_t kNow = 1700000000;

namespace Auth = qvNET::AuthAlgorithm;

// Each test gets its own temp folder, fake wireless and clock; the controller built by make()
// reads these fields live rather than copying them.
class WifiSecurityTest : public ::testing::Test {
protected:
    // Every test starts on the open network "Cafe". QV_SYSTEM_DATA_FOLDER is pointed into the temp
    // folder so the service account file resolves to accountFile(), and the wifiSecurity settings
    // group is cleared so earlier runs cannot preset protection or notifications.
    void SetUp() override {
        join("Cafe");
        setenv("QV_SYSTEM_DATA_FOLDER", (temp.path() / "var").c_str(), 1);
        settings.remove("wifiSecurity");
    }
    // Undoes both SetUp changes so the next test again starts from the defaults.
    void TearDown() override {
        unsetenv("QV_SYSTEM_DATA_FOLDER");
        settings.remove("wifiSecurity");
    }

    // The platform hooks capture `this`, so changing `wireless` contents or `now` after make()
    // affects the controller's next check; the stay-alone test relies on that. Each collaborator
    // reports a fixture flag, and the menu-status callbacks append every call to a vector so tests
    // can assert both the value and the number of calls.
    std::unique_ptr<WifiSecurityController> make() {
        WifiSecurityController::Platform platform;
        platform.wireless = [this] { return wireless; };
        platform.now = [this] { return now; };
        platform.historyFile = historyFile();
        auto controller = std::make_unique<WifiSecurityController>(nullptr, &settings, nullptr, nullptr, nullptr,
                                                                   nullptr, platform);
        WifiSecurityController::Collaborators collaborators;
        collaborators.loggedOut = [this] { return loggedOut; };
        collaborators.loginInitial = [this] { return loginInitial; };
        collaborators.vpnConnectedOrConnecting = [this] { return vpnUp; };
        collaborators.setWifiSecurityEncryptStatus = [this](bool on) { menuEncrypt.push_back(on); };
        collaborators.setWifiSecurityNotificationStatus = [this](bool on) { menuNotifications.push_back(on); };
        controller->setCollaborators(collaborators);
        return controller;
    }

    // The machine's one wireless interface joins the network (an access point unless adHoc).
    void join(const std::string& ssid, int authAlgorithm = Auth::kOpen, bool adHoc = false) {
        wireless->list = {{3, "wlan0", true}};
        // The first field is true for an access point, so passing adHoc makes it false while the
        // SSID and algorithm stay as given.
        wireless->connections[3] = qvNET::WirelessConnection{!adHoc, authAlgorithm, ssid};
    }

    fs::path historyFile() const { return temp.path() / "cache" / "ssids.txt"; }
    fs::path accountFile() const { return temp.path() / "var" / "QuenvarService" / "account_info.qv"; }
    // An absent key reads as false, which is the state after SetUp or a remove("wifiSecurity").
    bool setting(const char* key) { return settings.boolValue("wifiSecurity", key, false); }
    void setSetting(const char* key, bool value) { settings.setBoolValue("wifiSecurity", key, value); }

    qvTEST::TempFolder temp;
    qvUI::Settings settings;
    std::shared_ptr<qvTEST::FakeWireless> wireless = std::make_shared<qvTEST::FakeWireless>();
    int64_t now = kNow;
    bool loggedOut = false;
    bool loginInitial = false;
    bool vpnUp = false;
    std::vector<bool> menuEncrypt, menuNotifications;
};

// One row per rule: each row rebuilds files, settings and network from scratch, runs one check,
// and checks which of the four outcomes happened and whether "Cafe" ended up stamped.
TEST_F(WifiSecurityTest, TheDecisionTableOfACheck) {
    enum Outcome { Nothing, Warning, Protect, Notify };
    constexpr int kNone = -100, kAdHoc = -101;
    const struct {
        const char* name;
        int auth;  // the access point's authentication algorithm; kNone: no Wi-Fi, kAdHoc: open ad hoc
        bool loggedOut, accountFile, vpnUp, protection, noNotifications;
        std::optional<int64_t> dealtAgo;  // seconds since the network was last dealt with
        bool loginInitial, disarmed;
        Outcome outcome;
    } cases[] = {
        {"first visit, signed in, disconnected", Auth::kOpen, false, false, false, false, false, {}, false, false, Warning},
        {"a secured network", Auth::kRSNAPSK, false, false, false, false, false, {}, false, false, Nothing},
        {"no Wi-Fi", kNone, false, false, false, true, false, {}, false, false, Nothing},
        {"an open ad hoc network", kAdHoc, false, false, false, true, false, {}, false, false, Nothing},
        {"shared key is not open", Auth::kSharedKey, false, false, false, false, false, {}, false, false, Nothing},
        {"signed out, someone signed in before", Auth::kOpen, true, true, false, false, false, {}, false, false, Notify},
        {"signed out, notifications off", Auth::kOpen, true, true, false, true, true, {}, false, false, Nothing},
        {"signed out, first user of the machine", Auth::kOpen, true, false, false, true, false, {}, false, false, Nothing},
        {"VPN up or connecting", Auth::kOpen, false, false, true, true, false, {}, false, false, Nothing},
        {"feature off", Auth::kOpen, false, false, false, false, true, {}, false, false, Nothing},
        {"protection on, first visit", Auth::kOpen, false, false, false, true, false, {}, false, false, Protect},
        {"protection on acts within 48 hours too", Auth::kOpen, false, false, false, true, true, 100, false, false, Protect},
        {"dealt with 172800 s ago", Auth::kOpen, false, false, false, false, false, 172800, false, false, Nothing},
        {"dealt with 172801 s ago", Auth::kOpen, false, false, false, false, false, 172801, false, false, Warning},
        {"a time in the future counts as old", Auth::kOpen, false, false, false, false, false, -1000, false, false, Warning},
        {"login machine not started", Auth::kOpen, false, false, false, true, false, {}, true, false, Nothing},
        {"disarmed", Auth::kOpen, false, false, false, true, false, {}, false, true, Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes var so the account file exists only in rows that set accountFile.
        fs::remove_all(temp.path() / "var");
        fs::remove(historyFile());
        if (c.accountFile) temp.write("var/QuenvarService/account_info.qv", "saved");
        // Writes a stamp dealtAgo seconds old. For example, 172800 writes kNow-172800, exactly 48
        // hours, which must still be left alone, while 172801 must warn. A dealtAgo of -1000
        // writes kNow+1000, a future stamp that must also warn.
        if (c.dealtAgo) temp.write("cache/ssids.txt", "Cafe," + std::to_string(kNow - *c.dealtAgo) + "\n");
        setSetting("enableProtection", c.protection);
        setSetting("disableNotifications", c.noNotifications);
        // Cleared first so a kNone row leaves the machine with no wireless interface at all.
        wireless->list.clear();
        if (c.auth != kNone) join("Cafe", c.auth == kAdHoc ? Auth::kOpen : c.auth, c.auth == kAdHoc);
        loggedOut = c.loggedOut;
        loginInitial = c.loginInitial;
        vpnUp = c.vpnUp;

        auto controller = make();
        // A disarmed row turns the check off before the first doWifiCheck; every other row leaves
        // it on.
        controller->setCheckEnabled(!c.disarmed);
        QSignalSpy triggered(controller.get(), &WifiSecurityController::wifiSecurityTriggered);
        QSignalSpy notified(controller.get(), &WifiSecurityController::wifiSecurityNotification);
        // With no callback the closer dismisses any modal at once, and closed() counts how many
        // warnings appeared.
        qvTEST::ModalDialogCloser closer;  // a warning is dismissed at once
        controller->doWifiCheck();
        EXPECT_EQ(closer.closed().size(), c.outcome == Warning ? 1 : 0);
        EXPECT_EQ(triggered.count(), c.outcome == Protect ? 1 : 0);
        EXPECT_EQ(notified.count(), c.outcome == Notify ? 1 : 0);
        int32_t stamped = 0;
        const bool known = controller->knownSSIDs().find("Cafe", stamped);
        if (c.outcome == Warning || c.outcome == Protect) {
            EXPECT_TRUE(known && stamped == static_cast<int32_t>(kNow));
        } else {
            EXPECT_EQ(known, c.dealtAgo.has_value());
        }
    }
}

// Each way of closing the warning must stamp the history, and it must change settings and menus
// only when Remember was ticked: Encrypt then saves enableProtection, and Dismiss saves
// disableNotifications.
TEST_F(WifiSecurityTest, TheAnswersOfTheWarning) {
    const struct {
        const char* name;
        std::function<void(WifiSecurityDialog*)> answer;
        bool remember;
        bool encrypts;
    } cases[] = {
        {"Encrypt", [](WifiSecurityDialog* d) { d->encryptButton()->click(); }, false, true},
        {"Encrypt + Remember", [](WifiSecurityDialog* d) { d->encryptButton()->click(); }, true, true},
        {"Enter is Encrypt", [](WifiSecurityDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true, true},
        {"Dismiss", [](WifiSecurityDialog* d) { d->dismissButton()->click(); }, false, false},
        {"Dismiss + Remember", [](WifiSecurityDialog* d) { d->dismissButton()->click(); }, true, false},
        {"Esc is Dismiss", [](WifiSecurityDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, true, false},
        {"the close box is Dismiss", [](WifiSecurityDialog* d) { d->close(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings, history and recorded menu calls are reset so each case sees a first visit.
        settings.remove("wifiSecurity");
        fs::remove(historyFile());
        menuEncrypt.clear();
        menuNotifications.clear();
        auto controller = make();
        QSignalSpy triggered(controller.get(), &WifiSecurityController::wifiSecurityTriggered);
        QString title, message;
        // Runs while the warning is modal. It checks that the controller exposes this same dialog,
        // ticks or unticks Remember, and then answers.
        qvTEST::ModalDialogCloser closer([&](QWidget* modal) {
            auto* dialog = qobject_cast<WifiSecurityDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(controller->warningDialog(), dialog);
            title = dialog->windowTitle();
            dialog->rememberCheckbox()->setChecked(c.remember);
            c.answer(dialog);
        });
        controller->doWifiCheck();
        EXPECT_EQ(title, "Warning - Wi-Fi not secure");
        EXPECT_FALSE(controller->isWarningOpen());
        EXPECT_EQ(triggered.count(), c.encrypts ? 1 : 0);
        EXPECT_EQ(setting("enableProtection"), c.remember && c.encrypts);
        EXPECT_EQ(setting("disableNotifications"), c.remember && !c.encrypts);
        EXPECT_EQ(menuEncrypt, c.remember && c.encrypts ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(menuNotifications, c.remember && !c.encrypts ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(qvTEST::TempFolder::read(historyFile()), "Cafe," + std::to_string(kNow) + "\n");
    }
}

// The first check warns and stamps kNow. At kNow+3600 the network is within 48 hours and is
// skipped. At kNow+176400 the age is 176400, past 172800, so a second warning appears. If the
// skipped check had restamped, the age would be exactly 172800 and no second warning would come.
TEST_F(WifiSecurityTest, ADismissedNetworkIsLeftAloneFor48Hours) {
    auto controller = make();
    qvTEST::LogCapture log;
    qvTEST::ModalDialogCloser closer;
    controller->doWifiCheck();
    now += 3600;
    controller->doWifiCheck();
    EXPECT_TRUE(log.contains("INFO", "ui", "Connected to previously known network \"Cafe\" < 48hrs"));
    now += 172800;
    controller->doWifiCheck();
    EXPECT_EQ(closer.closed().size(), 2);
}

// The answer must stamp "Cafe", the network that raised the warning, not "Other", which the
// machine joined meanwhile. The nested check must neither open a second warning nor add an entry.
TEST_F(WifiSecurityTest, TheAnswerStampsTheNetworkThatRaisedTheWarningAndASecondCheckWaits) {
    auto controller = make();
    QSignalSpy triggered(controller.get(), &WifiSecurityController::wifiSecurityTriggered);
    setSetting("enableProtection", false);
    qvTEST::ModalDialogCloser closer([&](QWidget* modal) {
        join("Other");               // the machine moved on while the user read the warning
        controller->doWifiCheck();   // does nothing: the warning is open
        static_cast<WifiSecurityDialog*>(modal)->encryptButton()->click();
    });
    controller->doWifiCheck();
    EXPECT_EQ(closer.closed().size(), 1);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(controller->knownSSIDs().history().size(), 1u);
    EXPECT_EQ(controller->knownSSIDs().history().count("Cafe"), 1u);
}

// Hiding from code closes the warning with no answer, so there is no protection signal and no
// stamp, and both log lines show that it was not the user.
TEST_F(WifiSecurityTest, HidingTheWarningEndsItWithoutAnAnswer) {
    auto controller = make();
    qvTEST::LogCapture log;
    QSignalSpy triggered(controller.get(), &WifiSecurityController::wifiSecurityTriggered);
    qvTEST::ModalDialogCloser closer([&](QWidget*) { controller->hideUnsecureNetworkWarning(); });
    controller->doWifiCheck();
    EXPECT_FALSE(controller->isWarningOpen());
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(controller->knownSSIDs().history().empty());
    EXPECT_TRUE(log.contains("INFO", "ui", "Hiding Wi-Fi Security warning dialog..."));
    EXPECT_TRUE(log.contains("INFO", "ui", "WiFi Security warning dialog dismissed due to non-user action."));
    controller->hideUnsecureNetworkWarning();  // nothing open: nothing logged
}

// Opening the warning from the tray still stamps the current network once it is closed.
TEST_F(WifiSecurityTest, TheTrayEntryStampsTheCurrentNetwork) {
    auto controller = make();
    qvTEST::ModalDialogCloser closer;
    controller->showUnsecureNetworkWarning();
    EXPECT_EQ(closer.closed().size(), 1);
    EXPECT_EQ(controller->knownSSIDs().history().count("Cafe"), 1u);
}

TEST_F(WifiSecurityTest, TheServicesAccountFileIsLookedForAtItsRealPath) {
    auto controller = make();
    EXPECT_EQ(controller->serviceAccountFile(), accountFile());
}

// Constructing the controller alone creates the missing history file, and leaves it with zero
// bytes.
TEST_F(WifiSecurityTest, AMissingHistoryFileIsCreatedEmpty) {
    qvTEST::LogCapture log;
    auto controller = make();
    EXPECT_TRUE(log.contains("INFO", "ui", "CREATING FILE...."));
    EXPECT_TRUE(fs::exists(historyFile()));
    EXPECT_EQ(qvTEST::TempFolder::read(historyFile()), "");
}

// Expected parse of lines in the older format. The name ends at the first comma and the number is
// read from its leading part: "bar,7" gives 0, "12abc" gives 12, " -5" gives -5, and a line with
// no comma gives 0. Names containing "%" are kept exactly as written.
TEST_F(WifiSecurityTest, ExistingHistoryFilesReadAsBefore) {
    temp.write("cache/ssids.txt",
               "Cafe,1699999000\nfoo,bar,7\nnocomma\nTwo,12abc\n50%off,5\nNeg, -5\n100%,9\nz%41,3\n");
    auto controller = make();
    const KnownSSIDs::History expected{{"Cafe", 1699999000}, {"foo", 0}, {"nocomma", 0}, {"Two", 12},
                                       {"50%off", 5},        {"Neg", -5}, {"100%", 9},   {"z%41", 3}};
    EXPECT_EQ(controller->knownSSIDs().history(), expected);
}

TEST_F(WifiSecurityTest, AHostileSSIDCannotAddAnEntryForAnotherNetwork) {
    // Holds a newline, a fake "Home" entry, a carriage return, a comma, a literal "%2C" and an
    // embedded NUL.
    const char raw[] = "x\nHome,2000000000\r,%2C\0end";
    // sizeof counts the terminator, so subtracting 1 keeps the embedded NUL but drops the final
    // one.
    const std::string hostile(raw, sizeof raw - 1);
    join(hostile);
    qvTEST::LogCapture log;
    {
        auto controller = make();
        qvTEST::ModalDialogCloser closer([](QWidget* modal) {
            static_cast<WifiSecurityDialog*>(modal)->dismissButton()->click();
        });
        controller->doWifiCheck();
        EXPECT_EQ(closer.closed().size(), 1);
    }
    // Newline, carriage return, comma, "%" and NUL are all percent-encoded in the name, so the
    // hostile SSID stays a single line with a single field separator and cannot plant a "Home"
    // entry.
    EXPECT_EQ(qvTEST::TempFolder::read(historyFile()),
              "x%0AHome%2C2000000000%0D%2C%252C%00end," + std::to_string(kNow) + "\n");
    // A new controller reading the same file must decode the entry back to the exact raw bytes.
    auto reloaded = make();
    const KnownSSIDs::History expected{{hostile, static_cast<int32_t>(kNow)}};
    EXPECT_EQ(reloaded->knownSSIDs().history(), expected);
    // The raw name never reaches a log line.
    for (const qvTEST::LogRecord& record : log.records()) {
        EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find('\r'), std::string::npos) << record.message;
    }
    // The log form escapes control bytes and "%" but leaves commas as they are, unlike the file
    // form.
    EXPECT_TRUE(log.contains("INFO", "ui", "Adding/updating SSID \"x%0AHome,2000000000%0D,%252C%00end\""));
}

// encode and decode must be exact inverses, even for empty, non-ASCII, NUL and "%"-laden names.
TEST(KnownSSIDs, EncodingRoundTrips) {
    for (const std::string& ssid : {std::string(""), std::string("Caf\xC3\xA9"), std::string("%"),
                                   std::string("%2C"), std::string("a,b"), std::string("\0\0", 2),
                                   std::string("\xFF\r\n")}) {
        EXPECT_EQ(KnownSSIDs::decode(KnownSSIDs::encode(ssid)), ssid);
        // The encoded form never contains the bytes that end a field or a line, including NUL.
        EXPECT_EQ(KnownSSIDs::encode(ssid).find_first_of(std::string(",\r\n\0", 4)), std::string::npos);
    }
    EXPECT_EQ(KnownSSIDs::encode("Home Wi-Fi"), "Home Wi-Fi");
    // The log form also escapes non-ASCII bytes and double quotes, so the SSID cannot break out of
    // the quotes in a log message.
    EXPECT_EQ(KnownSSIDs::forLog("Caf\xC3\xA9 \"x\""), "Caf%C3%A9 %22x%22");
}

}  // namespace
