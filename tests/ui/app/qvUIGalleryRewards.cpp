// The gallery's pictures of the rewards panel and its add-device, SMS and e-mail pages, from
// rewards the web API's stand-in serves (see qvUIGallery.cpp).
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTEnvironment.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIGallerySupport.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUIGallery::saveShownWindow;

// The stand-in every web-API picture shares: it lives as long as the program, as its CA file must.
class GalleryRewards : public qvTEST::WebAPITest {};

// The rewards panel and the add-device and e-mail pages in the window, with the free plan's tab
// bar, from rewards the web API's stand-in serves.
TEST_F(GalleryRewards, RewardPanelStates) {
    // The returned object keeps QV_ONBOARDING_URL set while windowPictures lives, which is the
    // whole test; the gallery folder and the client's identity are set up before any window is
    // built.
    const auto windowPictures = qvUIGallery::prepareMainWindowPictures();
    qvTEST::HttpStandIn& api = *server;
    qvTEST::serveAccountRoutes(api);
    // The rewards served, the address unconfirmed or (for the download-link buttons) confirmed.
    const auto rewards = [](bool confirmed) {
        // Six rewards are served, which is the count each window waits for before its state is
        // set. Only the confirmed_subscriber entry's "completed" value follows `confirmed`. The
        // rows the states click, 0 for share, 1 for add-device and 2 for confirm-email, follow the
        // order of the first three entries.
        return qvTEST::accountReply(std::string(R"({"rewards": [
        {"code": "referring_subscriber", "menu_title": "Refer a friend, get 1 GB", "reward_title": "Share the love",
         "reward_description": "Get 1 GB of free data for every friend who signs up with your link.", "completed": false},
        {"code": "add_device", "menu_title": "Add another device", "reward_title": "Add another device",
         "reward_description": "", "completed": false},
        {"code": "confirmed_subscriber", "menu_title": "Confirm your email", "reward_title": "Confirm your email",
         "reward_description": "Confirm your email address and get 250 MB of free data.", "completed": )") +
                                    (confirmed ? "true" : "false") + R"(},
        {"code": "different_region", "menu_title": "Switch regions", "reward_title": "Switch regions",
         "reward_description": "Connect through another region and get 100 MB.", "completed": false},
        {"code": "use_for_5_days", "menu_title": "Use Quenvar for 5 days", "completed": true},
        {"code": "twitter_follow", "menu_title": "Follow us on Twitter", "completed": true}]})");
    };
    // The unconfirmed list is the default, so every state starts from an unconfirmed address
    // unless its setter changes the reply.
    api.setReply("/v3/subscriber_rewards", rewards(false));
    // A stalled reply leaves its request unanswered, so a button can be pictured while it still
    // waits; every stalled request is let go only after the loop.
    qvTEST::HttpReply held;
    held.action = qvTEST::HttpReply::Action::Stall;  // let go after the pictures
    // A download-link button clicked, its request held, refused or taken: by e-mail on the
    // add-device page of a confirmed address, by SMS from the SMS page.
    enum Answer { Held, Refused, Taken };
    // Builds a state setter for the download-link pages. It captures api, rewards and held by
    // reference, and these outlive every use of the states table.
    const auto links = [&api, &rewards, &held](bool byEmail, Answer answer) {
        return [&api, &rewards, &held, byEmail, answer](qvUI::MainMenu& m) {
            // Refused answers with an API error; Taken answers with an empty success; Held never
            // uses `fault` because it serves `held`.
            const auto fault = answer == Refused ? qvTEST::AccountFault::APIError : qvTEST::AccountFault::None;
            api.setReply(byEmail ? "/v2/request_download_link_email" : "/v2/send_sms",
                         answer == Held ? held : qvTEST::accountReply("{}", fault));
            // For e-mail the address is served confirmed, so the add-device page shows its e-mail
            // button. The wait runs until that button's hidden state differs from byEmail: shown
            // for e-mail, hidden for SMS.
            api.setReply("/v3/subscriber_rewards", rewards(byEmail));
            m.ui->free_rewards->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return m.ui->free_reward_add_device_v3_email->isHidden() != byEmail; }, 20000));
            // The unconfirmed list is served again, so the later states start from it.
            api.setReply("/v3/subscriber_rewards", rewards(false));
            // The list's itemClicked signal is emitted directly, as a row click would send it; row
            // 1 is the add-device reward.
            emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(1));
            if (!byEmail) {
                m.ui->free_reward_add_device_v3_sms->click();
                m.ui->free_reward_send_sms_phone->setText("+1 212 555 0147");
            }
            QPushButton* button = byEmail ? m.ui->free_reward_add_device_v3_email : m.ui->free_reward_send_sms_send;
            button->click();
            // A held request keeps the button on "Sending...", so only an answered one is waited
            // for, until its text changes.
            if (answer != Held) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return button->text() != "Sending..."; }, 20000));
            }
        };
    };

    // Each entry pairs a picture's file name with a setter that puts a freshly shown window into
    // that state; the loop below runs them in order.
    const struct {
        const char* file;
        std::function<void(qvUI::MainMenu&)> set;
    } states[] = {
        {"window-free-rewards", [](qvUI::MainMenu& m) { m.ui->free_rewards->click(); }},
        {"window-free-reward-add-device",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(1));
         }},
        {"window-free-reward-send-sms",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             m.ui->free_reward_add_device_v3_sms->click();
             m.ui->free_reward_send_sms_phone->setText("+1 212 555 0147");
         }},
        {"window-free-reward-update-email",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             m.ui->free_reward_add_device_v3_update->click();
             m.ui->free_reward_update_email_address->setText("me@example.org");
         }},
        {"window-free-reward-update-email-confirm",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             m.ui->free_reward_add_device_v3_update->click();
             m.ui->free_reward_update_email_address->setText("me@example.org");
             // Clicking OK after typing the address pictures the step that asks the user to
             // confirm it.
             m.ui->free_reward_update_email_ok->click();
         }},
        {"window-free-reward-confirm-email",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(2));
         }},
        {"window-free-reward-share",
         [](qvUI::MainMenu& m) {
             m.ui->free_rewards->click();
             emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(0));
         }},
        {"window-free-reward-resend-failed",
         [&api](qvUI::MainMenu& m) {
             // The resend is answered with an API error; the wait below lasts until the status
             // label shows text.
             api.setReply("/v2/request_confirmation_email",
                          qvTEST::accountReply("{}", qvTEST::AccountFault::APIError));
             m.ui->free_rewards->click();
             emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(2));
             m.ui->free_reward_email_resend->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !m.ui->free_reward_email_status->text().isEmpty(); }, 20000));
         }},
        {"window-free-reward-add-device-sending",
         [&api, &held](qvUI::MainMenu& m) {
             // The confirmation request is held, so the resend stays pending in the picture.
             api.setReply("/v2/request_confirmation_email", held);
             m.ui->free_rewards->click();
             emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(1));
             m.ui->free_reward_add_device_v3_resend->click();
         }},
        {"window-free-reward-add-device-links-sending", links(true, Held)},
        {"window-free-reward-add-device-links-failed", links(true, Refused)},
        {"window-free-reward-add-device-links-sent", links(true, Taken)},
        {"window-free-reward-send-sms-sending", links(false, Held)},
        {"window-free-reward-send-sms-failed", links(false, Refused)},
        {"window-free-reward-add-device-sms-sent", links(false, Taken)},
        {"window-free-rewards-not-loaded",
         [&api, &rewards](qvUI::MainMenu& m) {
             // A reply the client cannot parse makes the load fail. Once the status shows, the
             // good list is served again, so later windows still get six rewards.
             api.setReply("/v3/subscriber_rewards", qvTEST::accountReply("{}", qvTEST::AccountFault::BadJSON));
             m.ui->free_rewards->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return m.ui->free_reward_intro_status->isVisible(); }, 20000));
             api.setReply("/v3/subscriber_rewards", rewards(false));
         }},
        {"window-free-upgrade-opening",
         [&api, &held](qvUI::MainMenu& m) {
             // Holding the auto-login token request keeps the upgrade in its opening state for the
             // picture.
             api.setReply("/v2/get_auto_login_token", held);
             m.ui->free_upgrade->click();
             m.ui->upgrade_btn->click();
         }},
    };
    // One account is shared by every window; only its subscriber ID is set.
    qvACC::VPN::Account account;
    account.setSubscriberID(qvACC::SubscriberID("me@example.com"));
    for (const auto& state : states) {
        SCOPED_TRACE(state.file);
        // Each state gets a new session and window, so nothing carries over from the state before.
        // The assertion ends the test if a window never holds the six rewards.
        qvUI::AccountSession session;
        qvUI::MainMenu window(session, nullptr, &account, nullptr);
        ASSERT_NO_FATAL_FAILURE(qvUIGallery::showFreePlanRewards(window, 6));
        state.set(window);
        // false saves the window's picture alone, without the whole screen.
        saveShownWindow(&window, state.file, false);
    }
    // Only now are the held requests answered, after every picture that needed them pending.
    api.releaseStalled();

    // The first rewards request of the run fails: the panel says so over an empty list.
    api.setReply("/v3/subscriber_rewards", qvTEST::accountReply("{}", qvTEST::AccountFault::BadJSON));
    // A new session starts with no rewards, so waiting for a count of 0 is met while the served
    // reply fails.
    qvUI::AccountSession session;
    qvUI::MainMenu window(session, nullptr, &account, nullptr);
    ASSERT_NO_FATAL_FAILURE(qvUIGallery::showFreePlanRewards(window, 0));
    window.ui->free_rewards->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.ui->free_reward_intro_status->isVisible(); }, 20000));
    saveShownWindow(&window, "window-free-rewards-not-loaded-first", false);
}

}  // namespace
