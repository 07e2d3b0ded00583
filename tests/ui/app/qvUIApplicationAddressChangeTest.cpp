// The change of the account's e-mail address and the sign-out after it, as a person meets them:
// the real application object signed in against the web API's HTTPS stand-in
// (qvUISignedInClientFixture.h), under Xvfb with trayer, clicked with xdotool. What the client
// keeps is its account list, which it hands the service to save on every change: after the
// change it holds the account once, under its new address; after the sign-out no session token at
// all, also where a list saved before held the account twice (under its old address too, with a
// token of its own); other accounts' entries stay; the sign-in page then offers the new address
// (its picture goes to the gallery's folder: sign-in-after-address-change.png). Its own part: one
// application object a process.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <string>

#include "qvTESTLogCapture.h"
#include "qvUIGallerySupport.h"
#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvACC::VPN::AccountsContainer;

const int kDeadlineMs = 20000;

class AddressChangeTest : public qvUITest::SignedInClientFixture {
protected:
    Ui_qvUIMainMenu* ui() { return app().mainMenu.ui; }
    // Where the window is, for a failure's message.
    std::string shownPage() {
        return app().currentPageName().toStdString() + " / " +
               ui()->free_stackedWidget->currentWidget()->objectName().toStdString() + " / " +
               ui()->free_reward_stackedWidget->currentWidget()->objectName().toStdString();
    }
    bool onRewardPage(const QWidget* page) {
        return ui()->free_reward_stackedWidget->currentWidget() == page && page->isVisible();
    }

    // The window shown, the add-device reward not earned yet; the Rewards tab, the add-device row,
    // "Update", the address typed, OK and Submit clicked as a person does; done once the window
    // says the address was updated.
    void changeAddress(const QString& address) {
        server->setReply("/v3/subscriber_rewards",
                         qvTEST::accountReply(R"({"rewards": [{"code": "add_device", "menu_title": "Add a device",
                             "reward_title": "Another device", "reward_description": "Send yourself a link",
                             "completed": false}]})"));
        app().mainMenu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        // The tab asks for the rewards and draws the answer again: the row is clicked once it is
        // drawn (a capture of the client's log made now, as its start set its logging up).
        qvTEST::LogCapture answers;
        qvUITest::click(ui()->free_rewards);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.contains("INFO", "ui", "Rewards API Successful."); },
                                    kDeadlineMs));
        QListWidget* list = ui()->free_reward_list;
        QListWidgetItem* addDevice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int row = 0; row < list->count() && list->isVisible(); ++row) {
                    if (list->item(row)->statusTip() == "add_device") addDevice = list->item(row);
                }
                return addDevice != nullptr;
            },
            kDeadlineMs))
            << trace();
        qvUITest::clickAt(list->viewport()->mapToGlobal(list->visualItemRect(addDevice).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return onRewardPage(ui()->free_reward_add_device_v3); }, kDeadlineMs))
            << shownPage();
        qvUITest::click(ui()->free_reward_add_device_v3_update);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onRewardPage(ui()->free_reward_update_email); }, kDeadlineMs));
        ui()->free_reward_update_email_address->setFocus();
        QTest::keyClicks(ui()->free_reward_update_email_address, address);
        qvUITest::click(ui()->free_reward_update_email_ok);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onRewardPage(ui()->free_reward_update_email_confirm); }, kDeadlineMs));
        qvUITest::click(ui()->free_reward_update_email_confirm_submit);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ui()->free_reward_add_device_v3_update->text() == "Email address updated!"; }, kDeadlineMs))
            << trace();
    }

    // Settings > "Sign out (<address>)" in the tray menu, clicked as a person does.
    void signOut(const std::string& address) {
        clickTrayEntry({"Settings", QString::fromStdString("Sign out (" + address + ")")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, kDeadlineMs)) << trace();
    }
};

// The list the service kept holds the account twice, as a client that left the old address behind
// saved it (old and new address, the same device, a token each), and another account of the
// machine with a token left from before. The user changes the address once more, then signs out.
TEST_F(AddressChangeTest, TheSavedEntryFollowsTheNewAddressAndASignOutLeavesNoSession) {
    AccountsContainer restored;
    restored.setLatestLoggedIn(qvUITest::savedAccount("alice@example.com", "first-session", "DEV-7", "DE"));
    restored.setLatestLoggedIn(qvUITest::savedAccount("bob@example.com", "bob-session", "DEV-9", "FR"));
    restored.setLatestLoggedIn(qvUITest::savedAccount("alice.new@example.com", "stored-session", "DEV-7", "DE"));
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect(restored));
    ASSERT_NO_FATAL_FAILURE(changeAddress("alice.newer@example.com"));

    const AccountsContainer& saved = app().accounts;
    EXPECT_FALSE(saved.contains(qvACC::SubscriberID("alice.new@example.com")))
        << "the address left goes, with its session";
    ASSERT_TRUE(saved.contains(qvACC::SubscriberID("alice.newer@example.com")));
    const auto latest = saved.latestLoggedIn();
    EXPECT_EQ(latest->subscriberID().text(), "alice.newer@example.com");
    EXPECT_EQ(latest->device().id().text(), "DEV-7") << "the same device";
    EXPECT_EQ(latest->regionCountryCode().text(), "DE");
    EXPECT_FALSE(latest->apiToken().text().empty()) << "still signed in";

    ASSERT_NO_FATAL_FAILURE(signOut("alice.newer@example.com"));
    EXPECT_FALSE(saved.contains(qvACC::SubscriberID("alice.new@example.com")));
    EXPECT_EQ(saved.latestLoggedIn()->subscriberID().text(), "alice.newer@example.com");
    // No session anywhere; every entry keeps its device and region.
    const struct {
        const char* address;
        const char* device;
        const char* region;
    } entries[] = {
        {"alice@example.com", "DEV-7", "DE"},
        {"bob@example.com", "DEV-9", "FR"},
        {"alice.newer@example.com", "DEV-7", "DE"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.address);
        ASSERT_TRUE(saved.contains(qvACC::SubscriberID(e.address)));
        const auto entry = saved.accountFor(qvACC::SubscriberID(e.address));
        EXPECT_EQ(entry->apiToken().text(), "");
        EXPECT_EQ(entry->device().id().text(), e.device);
        EXPECT_EQ(entry->device().password().text(), std::string("pw-") + e.device);
        EXPECT_EQ(entry->regionCountryCode().text(), e.region);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui()->email_edit->isVisible(); }, kDeadlineMs));
    EXPECT_EQ(ui()->email_edit->text(), "alice.newer@example.com") << "the sign-in page offers the new address";
    QDir().mkpath(qvUIGallery::galleryFolder());
    qvUIGallery::saveShownWindow(&app().mainMenu, "sign-in-after-address-change", false);
}

}  // namespace
