// The gallery's pictures of the address change (sending, its address page gone back to while
// sending, refused, made) and of a failure said on the page the user comes back through, from the
// web API's stand-in (see qvUIGallery.cpp).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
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

const int kDeadlineMs = 20000;

// The stand-in every web-API picture shares: it lives as long as the program, as its CA file must.
class GalleryEmailChange : public qvTEST::WebAPITest {};

// From the rewards panel as a person goes: the add-device row (row 0), or the e-mail row (row 1).
void openRewardRow(qvUI::MainMenu& m, int row) {
    m.ui->free_rewards->click();
    emit m.ui->free_reward_list->itemClicked(m.ui->free_reward_list->item(row));
}

// The new address typed and confirmed, then Submit: the confirm page sending.
void submitAddress(qvUI::MainMenu& m, bool fromEmailPage) {
    openRewardRow(m, fromEmailPage ? 1 : 0);
    (fromEmailPage ? m.ui->free_reward_email_update_email : m.ui->free_reward_add_device_v3_update)->click();
    m.ui->free_reward_update_email_address->setText("new.address@example.org");
    m.ui->free_reward_update_email_ok->click();
    m.ui->free_reward_update_email_confirm_submit->click();
}

// The request let go while the user is on the map, then the page the user comes back through.
void answeredAway(qvTEST::HttpStandIn& api, qvUI::MainMenu& m, const std::function<bool()>& answered, int row) {
    m.ui->free_home->click();
    api.releaseStalled();
    EXPECT_TRUE(QTest::qWaitFor(answered, kDeadlineMs));
    openRewardRow(m, row);
}

TEST_F(GalleryEmailChange, AddressChangeStates) {
    const auto windowPictures = qvUIGallery::prepareMainWindowPictures();
    qvTEST::HttpStandIn& api = *server;
    qvTEST::serveAccountRoutes(api);
    api.setReply("/v3/subscriber_rewards", qvTEST::accountReply(R"({"rewards": [
        {"code": "add_device", "menu_title": "Add another device", "reward_title": "Add another device",
         "reward_description": "", "completed": false},
        {"code": "confirmed_subscriber", "menu_title": "Confirm your email", "reward_title": "Confirm your email",
         "reward_description": "Confirm your email address and get 250 MB of free data.", "completed": false}]})"));
    const char* change = "/v2/update_subscriber";
    const auto submitted = [](qvUI::MainMenu& m) { return m.ui->free_reward_update_email_confirm_submit->isEnabled(); };
    const struct {
        const char* file;
        std::function<void(qvUI::MainMenu&)> set;
    } states[] = {
        {"window-free-reward-update-email-confirm-sending",
         [&](qvUI::MainMenu& m) {
             api.setReply(change, qvTEST::held(qvTEST::accountReply("{}")));
             submitAddress(m, false);
         }},
        {"window-free-reward-update-email-back-while-sending",  // its answer then goes on from there
         [&](qvUI::MainMenu& m) {
             api.setReply(change, qvTEST::held(qvTEST::accountReply("{}")));
             submitAddress(m, false);
             m.ui->free_reward_update_confirm_return->click();
         }},
        {"window-free-reward-update-email-confirm-refused",
         [&](qvUI::MainMenu& m) {
             api.setReply(change, qvTEST::emailInUseReply());
             submitAddress(m, false);
             EXPECT_TRUE(QTest::qWaitFor([&] { return submitted(m); }, kDeadlineMs));
         }},
        {"window-free-reward-add-device-email-updated",
         [&](qvUI::MainMenu& m) {
             api.setReply(change, qvTEST::accountReply("{}"));
             submitAddress(m, false);
             EXPECT_TRUE(QTest::qWaitFor([&] { return submitted(m); }, kDeadlineMs));
         }},
        {"window-free-reward-add-device-sms-failed-away",
         [&](qvUI::MainMenu& m) {
             api.setReply("/v2/send_sms", qvTEST::held(qvTEST::accountReply("{}", qvTEST::AccountFault::APIError)));
             openRewardRow(m, 0);
             m.ui->free_reward_add_device_v3_sms->click();
             m.ui->free_reward_send_sms_phone->setText("+1 212 555 0147");
             m.ui->free_reward_send_sms_send->click();
             answeredAway(api, m, [&] { return m.ui->free_reward_send_sms_phone->isEnabled(); }, 0);
         }},
        {"window-free-reward-confirm-email-change-failed-away",
         [&](qvUI::MainMenu& m) {
             api.setReply(change, qvTEST::held(qvTEST::emailInUseReply()));
             submitAddress(m, true);
             answeredAway(api, m, [&] { return submitted(m); }, 1);
         }},
    };
    qvACC::VPN::Account account;
    for (const auto& state : states) {
        SCOPED_TRACE(state.file);
        account.setSubscriberID(qvACC::SubscriberID("me@example.com"));
        qvUI::AccountSession session;
        qvUI::MainMenu window(session, nullptr, &account, nullptr);
        ASSERT_NO_FATAL_FAILURE(qvUIGallery::showFreePlanRewards(window, 2));
        state.set(window);
        saveShownWindow(&window, state.file, false);
    }
    api.releaseStalled();
}

}  // namespace
