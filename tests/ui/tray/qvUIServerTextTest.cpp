// Texts from the web API never become markup: each field the main window shows, with markup in
// it, reaches the screen as the text it is (escaped where it joins markup, plain where it is
// the label's whole text). One row per field: the allowance unit ("data_limit_unit") in the
// usage pages, the plan name, the location lookup's country, city, region and address, the
// rewards' titles and descriptions, and the torrent page's region name and public address.
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <vector>

#include "qvACCBandwidthUsage.h"
#include "qvUIFakeTimer.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIMapLocation.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUIRewardsPanel.h"
#include "qvUISettings.h"

namespace {

// What a person reads on the label: its text as the label renders it.
QString shown(const QLabel* label) {
    // A label renders its text as markup only when its format is RichText, or is AutoText and Qt
    // guesses the text is markup; in every other case the raw text is exactly what is read.
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) return label->text();
    // Rendering through a document turns the markup into the words a person reads: "&lt;b&gt;Land"
    // reads "<b>Land", while "<b>Land</b>" reads only "Land", so a label that lets markup through
    // fails the contains check below.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The values go into the JSON unescaped, so they must hold no quote or backslash; tags and
// ampersands pass through as they are.
std::string geoReply(const std::string& country, const std::string& city, const std::string& region,
                     const std::string& ip) {
    return R"({"geo": {"country_code": "DE", "country_name": ")" + country + R"(", "continent_code": "EU", )" +
           R"("region_name": ")" + region + R"(", "city_name": ")" + city + R"(", "ip": ")" + ip +
           R"(", "latitude": 52.5, "longitude": 13.4}})";
}

// Two rewards share one title and description, so the page for the first code and the generic page
// that rewards() opens by clicking "xyz" both show them.
std::string rewardsReply(const std::string& title, const std::string& description) {
    std::string list;
    for (const char* code : {"use_for_5_days", "xyz"}) {
        // A comma goes only between entries, never before the first one.
        if (!list.empty()) list += ",";
        list += std::string(R"({"code": ")") + code + R"(", "menu_title": "m", "menu_subtitle": "", "reward_title": ")" +
                title + R"(", "reward_description": ")" + description +
                R"(", "icon": "", "renewable": false, "reusable": false, "completed": false})";
    }
    return R"({"rewards": [)" + list + "]}";
}

class ServerTextTest : public qvUITest::MainMenuWebTest {
protected:
    void SetUp() override {
        // The base must set up first, because the controller and the location lookup take the
        // session, account, window and server it creates.
        MainMenuWebTest::SetUp();
        trayMenu = std::make_unique<qvUI::MenuController>(session, nullptr, nullptr, account, settings, &notifications,
                                                         nullptr);
        // The controller is pointed at the window before setupMenu, so usage and plan updates
        // reach the window's labels and not only the tray menu.
        trayMenu->mainMenu = menu.get();
        trayMenu->setupMenu();
        qvUI::MapLocation::Hooks hooks;
        hooks.apiToken = [this] { return account.apiToken(); };
        location = std::make_unique<qvUI::MapLocation>(*menu, retry, cache, hooks);
    }
    // Everything that refers to the base's window is released before the base tears down; the
    // notification manager is emptied first so no popup outlives the test.
    void TearDown() override {
        location.reset();
        notifications.setSuppressed(false);
        notifications.cancelAll();
        trayMenu.reset();
        MainMenuWebTest::TearDown();
    }

public:
    // Gives the table's lambdas access to the window, which is a protected member.
    qvUI::MainMenu& window() { return *menu; }
    // A usage report of 85 % of 1000 units (the warning page) in the given unit and plan.
    void usage(const std::string& unit, const std::string& plan) {
        qvACC::BandwidthUsage report;
        report.setPlanName(plan);
        report.setDataLimit(1000);
        report.setDataLimitUnit(unit);
        report.setCycleDown(850000000);
        report.setIsUpgradable(true);
        // Going through the controller writes the plan row and all three usage labels in one step.
        trayMenu->onUpdateBandwidthStatus(report);
    }
    void lookup(const std::string& reply) {
        server->setReply("/v2/geo_lookup", qvTEST::accountReply(reply));
        ui->ip_address_text_value->setText("pending");
        location->update(qvUI::MapLocation::kNotSecureZoom);
        // The label is reset again after update(), so a value that update() writes at once cannot
        // end the wait; only the server's answer changes it, within 10 s.
        ui->ip_address_text_value->setText("pending");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->ip_address_text_value->text() != "pending"; }, 10000));
    }
    void rewards(const std::string& title, const std::string& description) {
        server->setReply("/v3/subscriber_rewards", qvTEST::accountReply(rewardsReply(title, description)));
        menu->updateRewards();
        // The wait holds out for this call's title and description, so rewards left over from an
        // earlier row never pass as this one's.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& list = menu->session().state().rewards.rewards();
                return list.size() == 2 && list[0].rewardTitle == title && list[0].rewardDescription == description;
            },
            10000));
        menu->rewardsPanel().drawRewards();
        // The status tip carries the reward's code, and this is how the generic page's entry is
        // found.
        for (int row = 0; row < ui->free_reward_list->count(); ++row) {
            QListWidgetItem* item = ui->free_reward_list->item(row);
            if (item->statusTip() == "xyz") emit ui->free_reward_list->itemClicked(item);  // the generic page
        }
    }

protected:

    qvUI::Settings settings;
    // A fake timer keeps popups from expiring on a real clock while the test runs.
    qvUI::NotificationManager notifications{std::make_unique<qvTEST::FakeOneShotTimer>()};
    std::unique_ptr<qvUI::MenuController> trayMenu;
    QTimer retry;
    qvUI::MapLocation::Cache cache;
    std::unique_ptr<qvUI::MapLocation> location;
};

TEST_F(ServerTextTest, MarkupFromTheServerIsShownAsText) {
    // All rows run in one fixture, one after another, so each row must write every label it
    // checks. The unit is shown upper-cased after the limit, tags included: "<i>mb</i>" reads
    // "1000 <I>MB</I>". "&amp;" in a description must read literally as "&amp;", so entities are
    // not decoded either.
    const struct {
        const char* field;
        std::function<void(ServerTextTest&)> arrange;
        std::vector<const char*> labels;
        const char* reads;  // what each label shows, in part
    } rows[] = {
        {"data_limit_unit", [](ServerTextTest& t) { t.usage("<i>mb</i>", "Free"); },
         {"bandwidth_warning_msg", "graph_usage_subtitle", "graph_usage_monthly"}, "1000 <I>MB</I>"},
        {"plan name", [](ServerTextTest& t) { t.usage("mb", "<i>Gold</i> & more"); }, {"menu_planname"},
         "<i>Gold</i> & more"},
        {"country", [](ServerTextTest& t) { t.lookup(geoReply("<b>Land</b>", "", "", "198.51.100.7")); },
         {"internet_text_value"}, "<b>Land</b>"},
        {"city and region", [](ServerTextTest& t) { t.lookup(geoReply("Land", "<i>Town</i>", "<u>Shire</u>", "198.51.100.7")); },
         {"internet_text_value"}, "<i>Town</i>, <u>Shire</u>"},
        {"address", [](ServerTextTest& t) { t.lookup(geoReply("Land", "", "", "<s>198.51.100.7</s>")); },
         {"ip_address_text_value", "torrent_public_ip"}, "<s>198.51.100.7</s>"},
        {"reward title", [](ServerTextTest& t) { t.rewards("<b>Use</b> & win", "d"); },
         {"free_reward_use_title", "free_reward_generic_title"}, "<b>Use</b> & win"},
        {"reward description", [](ServerTextTest& t) { t.rewards("t", "Get <i>500 MB</i> &amp; more"); },
         {"free_reward_use_description", "free_reward_generic_description"}, "Get <i>500 MB</i> &amp; more"},
        {"torrent region name",
         [](ServerTextTest& t) { t.window().torrentEnterRegion("<b>Torrent</b> Land", "203.0.113.7"); },
         {"torrent_region_name"}, "<b>Torrent</b> Land"},
        {"torrent public address",
         [](ServerTextTest& t) { t.window().torrentEnterRegion("Torrent Land", "<i>203.0.113.7</i>"); },
         {"torrent_public_ip"}, "<i>203.0.113.7</i>"},
    };
    for (const auto& row : rows) {
        // Names the row in any failure, because one test covers every field.
        SCOPED_TRACE(row.field);
        row.arrange(*this);
        for (const char* name : row.labels) {
            // Labels are looked up by object name anywhere under the window.
            const QLabel* label = menu->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_TRUE(shown(label).contains(row.reads)) << name << " shows: " << shown(label).toStdString();
        }
    }
}

}  // namespace
