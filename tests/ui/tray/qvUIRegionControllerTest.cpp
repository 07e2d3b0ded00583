// The region controller against the HTTPS stand-in: the region menu a reply gives and its check
// marks, the enabled state, replies that must not change the list (failed, API error, bad JSON,
// empty) and one through a proxy, and what picking a region announces.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "qvACCVPNAccount.h"
#include "qvCORSha1.h"
#include "qvGEORegion.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIGrowlWidget.h"
#include "qvUIInAppNotifyController.h"
#include "qvUIMainMenu.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIRegionController.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::RegionController;
using Rows = std::vector<std::string>;

// Four regions in an order that is not alphabetical. ZZ is listed apart from the rest, and the
// others appear sorted by name.
const std::vector<std::pair<std::string, std::string>> kFourRegions = {
    {"FR", "France"}, {"ZZ", "Torrent Optimized"}, {"DE", "Germany"}, {"AT", "Austria"}};

class RegionControllerTest : public qvTEST::WebAPITest {
protected:
    RegionControllerTest() : onboarding("QV_ONBOARDING_URL") {
        onboarding.set("http://127.0.0.1:9/onboarding");
        // The request's device_id field is the SHA-1 hex digest of this id.
        account.setDevice(qvACC::Device(qvACC::DeviceID("DEV-42"), qvACC::Password("pw")));
        window = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        inApp = std::make_unique<qvUI::InAppNotifyController>(window.get());
        regions = std::make_unique<RegionController>(account, session, &notifications, nullptr, nullptr, inApp.get());
        regions->setMainWindow(window.get());
        regions->setMenuQueries({[this] { return overBandwidth; }, [this] { return torrentAllowed; }});
        regions->setupMenu();
    }

    // Asks for the list with the reply given and waits until the GUI thread has it.
    void load(const qvTEST::HttpReply& reply) {
        server->setReply(qvTEST::kGeoListPath, reply);
        QSignalSpy complete(regions.get(), &RegionController::setRegionListComplete);
        qvTEST::LogCapture log;
        const size_t before = server->requests("https").size();
        regions->performGeoListRequest();
        ASSERT_TRUE(server->waitForRequests(before + 1, "https"));
        ASSERT_TRUE(QTest::qWaitFor([&log] { return log.contains("INFO", "ui", "===setRegionList===="); }, 10000))
            << "the reply reaches the GUI thread";
        completions = complete.count();
    }
    void loadFour() { load(qvTEST::jsonReply(qvTEST::geoListReply(kFourRegions))); }

    // The menu as it opens: "-" for a separator, "[x]" checked, "(off)" disabled.
    Rows openMenu() {
        // Emits aboutToShow as an opening menu would, so the controller refreshes check marks and
        // enabled states before they are read.
        QMetaObject::invokeMethod(regions->regionMenu(), "aboutToShow");
        Rows rows;
        for (QAction* action : regions->regionMenu()->actions()) {
            if (action->isSeparator()) {
                rows.push_back("-");
                continue;
            }
            // Each row reads "[x] " or "[ ] ", then the text, with " (off)" added for a disabled
            // entry.
            rows.push_back((action->isChecked() ? "[x] " : "[ ] ") + action->text().toStdString() +
                           (action->isEnabled() ? "" : " (off)"));
        }
        return rows;
    }

    QAction* action(const QString& text) {
        for (QAction* a : regions->regionMenu()->actions()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }

    // The region pop-ups on screen, as "title | message".
    static Rows popups() {
        // Processes pending events first, so that pop-ups shown just before are counted. Only
        // visible top-level windows that hold a GrowlWidget are listed.
        QApplication::processEvents();
        Rows shown;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* growl = top->findChild<qvUI::GrowlWidget*>();
            if (growl == nullptr || !top->isVisible()) continue;
            shown.push_back(growl->findChild<QLabel*>("m_headerLabel")->text().toStdString() + " | " +
                            growl->findChild<QLabel*>("m_detailsLabel")->text().toStdString());
        }
        return shown;
    }

    QString stripDetails() const { return window->ui->notification_details_text->text(); }

    qvTEST::ScopedEnvironment onboarding;
    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::NotificationManager notifications;
    std::unique_ptr<qvUI::MainMenu> window;
    std::unique_ptr<qvUI::InAppNotifyController> inApp;
    std::unique_ptr<RegionController> regions;
    bool overBandwidth = false;
    bool torrentAllowed = false;
    int completions = 0;
};

// With no reply yet, the automatic choice stands checked above two separators that have nothing
// between them.
TEST_F(RegionControllerTest, BeforeAnyReplyTheMenuHoldsOnlyTheAutomaticChoice) {
    EXPECT_EQ(regions->regionMenu()->title(), "Select a region");
    EXPECT_EQ(openMenu(), (Rows{"[x] Quenvar Optimized", "-", "-"}));
}

// The request's fields are compared as a whole list, so their order matters and no other field may
// be sent.
TEST_F(RegionControllerTest, AskedWithTheDigestOfTheDeviceIdAndTheLocale) {
    qvTEST::ScopedEnvironment locale("QV_LOCALE");
    locale.set("fr");
    loadFour();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    const qvTEST::HeaderList fields{{"device_id", qvCOR::Sha1::hexDigest("DEV-42")}, {"locale", "fr"}};
    EXPECT_EQ(seen[0].fields, fields);
    EXPECT_EQ(completions, 1);
}

// The check mark follows the session's region, and an empty code checks the automatic choice.
// findRegion compares codes exactly, so "de" does not find "DE".
TEST_F(RegionControllerTest, MenuListsTheOptimizedRegionApartAndTheOthersByNameWithTheAccountsCheckMark) {
    loadFour();
    const struct {
        const char* code;
        Rows rows;
    } cases[] = {
        {"", {"[x] Quenvar Optimized", "-", "[ ] Torrent Optimized", "-", "[ ] Austria", "[ ] France", "[ ] Germany"}},
        {"ZZ", {"[ ] Quenvar Optimized", "-", "[x] Torrent Optimized", "-", "[ ] Austria", "[ ] France", "[ ] Germany"}},
        {"FR", {"[ ] Quenvar Optimized", "-", "[ ] Torrent Optimized", "-", "[ ] Austria", "[x] France", "[ ] Germany"}},
    };
    for (const auto& c : cases) {
        session.state().region = c.code;  // the region the account signed in chose
        EXPECT_EQ(openMenu(), c.rows) << "account region \"" << c.code << "\"";
    }
    ASSERT_TRUE(regions->findRegion("DE"));
    EXPECT_EQ(regions->findRegion("DE")->name(), "Germany");
    EXPECT_FALSE(regions->findRegion("de")) << "codes compare as exact bytes";
}

// Each condition disables every entry, the automatic choice too, and undoing it enables them all
// again.
TEST_F(RegionControllerTest, BusyOfflineOrOverTheAllowanceDisablesEveryEntry) {
    load(qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}})));
    const Rows off{"[x] Quenvar Optimized (off)", "-", "-", "[ ] Germany (off)"};
    const Rows on{"[x] Quenvar Optimized", "-", "-", "[ ] Germany"};
    const struct {
        const char* name;
        std::function<void()> set;
        std::function<void()> undo;
    } cases[] = {
        {"busy", [&] { regions->setBusy(true); }, [&] { regions->setBusy(false); }},
        {"offline", [&] { regions->noInternet(); }, [&] { regions->connected(); }},
        {"over the allowance", [&] { overBandwidth = true; }, [&] { overBandwidth = false; }},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(openMenu(), off) << c.name;
        c.undo();
        EXPECT_EQ(openMenu(), on) << c.name;
    }
}

// What a second reply does to a list loaded before: only a usable list replaces it; a reply that
// arrived still reports completion (the start after sign-in waits for it), a lost one does not.
TEST_F(RegionControllerTest, OnlyAUsableReplyReplacesTheList) {
    const Rows four{"[x] Quenvar Optimized", "-", "[ ] Torrent Optimized", "-", "[ ] Austria", "[ ] France", "[ ] Germany"};
    const struct {
        const char* name;
        qvTEST::HttpReply reply;
        int completions;
    } cases[] = {
        {"API error", qvTEST::jsonReply(R"({"return_code": {"902": "No"}, "data": {"geos": []}})"), 1},
        {"bad JSON", qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"geos": [)"), 1},
        {"no geos", qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"other": 1}})"), 1},
        {"empty list", qvTEST::jsonReply(qvTEST::geoListReply({})), 1},
        {"HTTP 503", qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}}), 503), 0},
    };
    loadFour();
    for (const auto& c : cases) {
        qvTEST::LogCapture log;
        load(c.reply);
        EXPECT_EQ(completions, c.completions) << c.name;
        EXPECT_TRUE(log.contains("INFO", "ui", "Region list empty -- using previous results.")) << c.name;
        EXPECT_EQ(openMenu(), four) << c.name;
    }
    load(qvTEST::jsonReply(qvTEST::geoListReply({{"SE", "Sweden"}})));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(openMenu(), (Rows{"[x] Quenvar Optimized", "-", "-", "[ ] Sweden"}));
}

TEST_F(RegionControllerTest, AReplyThroughAProxyIsAppliedLikeADirectOne) {
    qvTEST::ScopedEnvironment proxy("https_proxy");
    qvTEST::ScopedEnvironment noProxy("no_proxy");
    qvTEST::ScopedEnvironment noProxyUpper("NO_PROXY");
    proxy.set("http://127.0.0.1:" + std::to_string(server->proxyPort()));
    noProxy.unset();
    noProxyUpper.unset();
    loadFour();
    const auto viaProxy = server->requests("proxy");
    ASSERT_FALSE(viaProxy.empty());
    EXPECT_EQ(viaProxy[0].method, "CONNECT") << "the tunnel answered 200";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(openMenu().size(), 7u);
}

// With no device id no request goes out. The 200 ms wait gives one the chance to appear if it were
// sent.
TEST_F(RegionControllerTest, WithoutADeviceIdNothingIsAsked) {
    account.setDevice(qvACC::Device());
    regions->performGeoListRequest();
    QTest::qWait(200);
    EXPECT_TRUE(server->requests().empty());
}

// The period is a function of its argument, 0 giving 83380 and 32767 giving 89420. The instance's
// own value must fall within those bounds.
TEST_F(RegionControllerTest, TheRefreshPeriodLiesBetween83380And89420Seconds) {
    EXPECT_EQ(RegionController::refreshIntervalSeconds(0), 83380);
    EXPECT_EQ(RegionController::refreshIntervalSeconds(32767), 89420);
    EXPECT_GE(regions->refreshIntervalSeconds(), 83380);
    EXPECT_LE(regions->refreshIntervalSeconds(), 89420);
}

// The signal passes the region by reference, so code and name are copied when it is emitted.
struct Selected {
    std::string code;
    std::string name;
};

// The connection has no context object and lasts as long as regions does, so into must stay alive
// while the controller can still emit.
void watch(RegionController& regions, std::vector<Selected>& into) {
    QObject::connect(&regions, &RegionController::regionSelected,
                     [&into](qvGEO::Region& region) { into.push_back({region.countryCode(), region.name()}); });
}

// Picking the automatic choice emits an empty code and name, sets the strip, shows the pop-up and
// marks a switch in progress.
TEST_F(RegionControllerTest, PickingTheAutomaticChoiceSelectsNoRegionAndAnnouncesIt) {
    loadFour();
    session.state().region = "FR";
    openMenu();
    std::vector<Selected> selected;
    watch(*regions, selected);
    QAction* automatic = action("Quenvar Optimized");
    ASSERT_NE(automatic, nullptr);
    automatic->trigger();  // the user's click checks it
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].code, "");
    EXPECT_EQ(selected[0].name, "");
    EXPECT_EQ(stripDetails(), "Please wait while we switch you to <b>Quenvar Optimized</b>.");
    EXPECT_EQ(popups(), (Rows{"Switching regions... | Please wait while we switch you to <b>Quenvar Optimized</b>."}));
    EXPECT_TRUE(window->regionSwitchInProgress());

    // A click on the checked entry unchecks it and does nothing more.
    automatic->trigger();
    EXPECT_EQ(selected.size(), 1u);
}

// The manager is cleared first, so any pop-up seen must come from this selection; with the window
// shown, only the strip changes.
TEST_F(RegionControllerTest, WithTheWindowShownTheStripIsSetButNoPopUpAppears) {
    loadFour();
    openMenu();
    window->show();
    notifications.cancelAll();
    EXPECT_TRUE(regions->selectRegion(""));
    EXPECT_EQ(stripDetails(), "Please wait while we switch you to <b>Quenvar Optimized</b>.");
    EXPECT_TRUE(popups().empty());
}

// The menu text doubles the ampersand so it shows as written. The pop-up and the strip HTML-escape
// the name, while the signal carries it raw. Without torrents the selection is still emitted, but
// there is no pop-up and the strip stays as it was.
TEST_F(RegionControllerTest, AListedRegionIsAnnouncedOnlyWhenTorrentsAreAllowedWithItsNameEscaped) {
    load(qvTEST::jsonReply(qvTEST::geoListReply({{"XX", "<i>Bosnia</i> & Co"}, {"ZZ", "Torrent Optimized"}})));
    openMenu();
    EXPECT_NE(action("<i>Bosnia</i> && Co"), nullptr) << "an ampersand shows as written, no shortcut key";
    std::vector<Selected> selected;
    watch(*regions, selected);
    const QString before = stripDetails();

    EXPECT_TRUE(regions->selectRegion("XX"));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].code, "XX");
    EXPECT_EQ(selected[0].name, "<i>Bosnia</i> & Co");
    EXPECT_TRUE(popups().empty()) << "torrents not allowed: no announcement";
    EXPECT_EQ(stripDetails(), before);
    EXPECT_TRUE(window->regionSwitchInProgress());

    torrentAllowed = true;
    // Cleared so that the next selection is seen setting it again.
    window->clearRegionSwitchInProgress();
    EXPECT_TRUE(regions->selectRegion("XX"));
    EXPECT_EQ(popups(), (Rows{"Switching regions... | Please wait while we switch you to the "
                              "<b>&lt;i&gt;Bosnia&lt;/i&gt; &amp; Co</b> region."}));
    EXPECT_EQ(stripDetails(), "Please wait while we switch you to <b>&lt;i&gt;Bosnia&lt;/i&gt; &amp; Co</b>.");
    EXPECT_TRUE(window->regionSwitchInProgress());
}

// The optimized region is ZZ. With nothing listed, selecting it returns false and logs. Without
// torrents it is emitted once, with no pop-up and no switch marked. With torrents, a second
// handler checks that no pop-up is up when the signal fires, so the notice follows the selection.
TEST_F(RegionControllerTest, TheOptimizedRegionIsSelectedFirstAndOnlyWhenListed) {
    std::vector<Selected> selected;
    watch(*regions, selected);
    qvTEST::LogCapture log;
    EXPECT_FALSE(regions->selectOptimizedRegion()) << "nothing listed yet";
    EXPECT_TRUE(log.contains("INFO", "ui", "NO ACTION FOR REGION FOUND"));
    EXPECT_TRUE(selected.empty());

    loadFour();
    openMenu();
    EXPECT_TRUE(regions->selectOptimizedRegion());
    ASSERT_EQ(selected.size(), 1u) << "announced once";
    EXPECT_EQ(selected[0].code, "ZZ");
    EXPECT_EQ(selected[0].name, "Torrent Optimized");
    EXPECT_TRUE(popups().empty()) << "torrents not allowed: no pop-up";
    EXPECT_FALSE(window->regionSwitchInProgress()) << "the optimized region without torrents is no switch";

    // With torrents allowed the switch is announced too, after the region was given.
    torrentAllowed = true;
    QObject::connect(regions.get(), &RegionController::regionSelected,
                     [this](qvGEO::Region&) { EXPECT_TRUE(popups().empty()) << "selected before any notice"; });
    EXPECT_TRUE(regions->selectOptimizedRegion());
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[1].code, "ZZ");
    EXPECT_EQ(popups(), (Rows{"Switching regions... | Please wait while we switch you to the <b>Torrent Optimized</b> region."}));
    EXPECT_TRUE(window->regionSwitchInProgress());
}

// connectedTo checks the listed region's entry; the unlisted code is only expected to return.
TEST_F(RegionControllerTest, ConnectedToChecksThatRegionsEntry) {
    loadFour();
    openMenu();
    regions->connectedTo("DE");
    EXPECT_TRUE(action("Germany")->isChecked());
    regions->connectedTo("SE");  // not listed: nothing to check
}

}  // namespace
