// The main window's add-device and e-mail flows against the HTTPS stand-in: the two validators,
// the page flows from both origins with their back buttons, the download links by e-mail and by
// SMS ("sent" only once the server took them, a refusal said on the page), the address change
// (busy until the answer, done only when the server says so, a refusal said on the page), and
// the resend with the buttons' reset. Clicked with xdotool, as a person clicks:
// qvUIRewardsClicksTest.cpp and qvUIEmailChangeClicksTest.cpp.
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qvTESTLogCapture.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIPageStatus.h"

namespace {

using qvUITest::MainMenuWebTest;

const char kBusy[] = "QPushButton{ background-color: #FFFFFF; color: #37b2ea;";

class AddDeviceTest : public MainMenuWebTest {
protected:
    void openAddDevicePage() {
        ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_add_device_v3);
    }
    // Types the address on the address page (opened from the add-device page) and confirms it.
    void typeNewAddress(const QString& address) {
        openAddDevicePage();
        ui->free_reward_add_device_v3_update->click();
        ui->free_reward_update_email_address->setText(address);
        ui->free_reward_update_email_ok->click();
    }
};

TEST_F(AddDeviceTest, PhoneValidatorDecidesTheSendButton) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"2125551234", true},
        {"1-212-555-1234", true},
        {"(212) 555-1234", true},
        {"212.555.1234 ext42", true},
        {"212 555 1234 x7", true},
        {"+4917012345", true},
        {"0044 20 7946 0958", true},
        {"+1234", true},
        {"012-555-1234", false},      // area code starting with 0
        {"212-155-1234", false},      // exchange starting with 1
        {"212-555-1234 ext 42", false},  // a space before the extension's digits
        {"12345", false},             // five digits, no prefix
        {"+123", false},              // fewer than four digits
        {"", false},
    };
    openAddDevicePage();
    ui->free_reward_add_device_v3_sms->click();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ui->free_reward_send_sms_phone->setText(c.typed);  // typing would drop refused keystrokes
        EXPECT_EQ(ui->free_reward_send_sms_send->isEnabled(), c.accepted);
    }
}

TEST_F(AddDeviceTest, AddressValidatorDecidesTheOkButton) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"me@example.com", true},
        {"first.last+tag@sub-domain.example.org", true},
        {"a_b%c@mail.io", true},
        {"me@example", false},         // no dot after the at sign
        {"me@example.c", false},       // a one-letter last part
        {"me@example.abcde", false},   // five letters
        {"me example@x.com", false},
    };
    openAddDevicePage();
    ui->free_reward_add_device_v3_update->click();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ui->free_reward_update_email_address->setText(c.typed);
        EXPECT_EQ(ui->free_reward_update_email_ok->isEnabled(), c.accepted);
    }
    // Return with refused input does nothing.
    ui->free_reward_update_email_address->setText("me@example");
    QTest::keyClick(ui->free_reward_update_email_address, Qt::Key_Return);
    EXPECT_EQ(rewardPage(), "free_reward_update_email");
}

TEST_F(AddDeviceTest, PageFlowsFromBothOriginsAndBack) {
    // From the add-device page: address, confirmation, back to the address (text kept), back again.
    typeNewAddress("new@example.com");
    EXPECT_EQ(rewardPage(), "free_reward_update_email_confirm");
    EXPECT_NE(ui->free_reward_update_email_confirm_info->text().indexOf("<b>new@example.com</b>"), -1);
    ui->free_reward_update_confirm_return->click();
    EXPECT_EQ(rewardPage(), "free_reward_update_email");
    EXPECT_EQ(ui->free_reward_update_email_address->text(), "new@example.com");
    ui->free_reward_update_email_return->click();
    EXPECT_EQ(rewardPage(), "free_reward_add_device_v3");
    EXPECT_NE(ui->free_reward_add_device_v3_description->text().indexOf("<b>me@example.com</b>"), -1);

    // From the e-mail confirmation page: the address page starts empty and leads back there.
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_email);
    ui->free_reward_email_update_email->click();
    EXPECT_EQ(rewardPage(), "free_reward_update_email");
    EXPECT_TRUE(ui->free_reward_update_email_address->text().isEmpty());
    EXPECT_FALSE(ui->free_reward_update_email_ok->isEnabled());
    QTest::keyClicks(ui->free_reward_update_email_address, "x@example.com");
    QTest::keyClick(ui->free_reward_update_email_address, Qt::Key_Return);
    EXPECT_EQ(rewardPage(), "free_reward_update_email_confirm") << "Return confirms acceptable input";
    ui->free_reward_update_confirm_return->click();
    ui->free_reward_update_email_return->click();
    EXPECT_EQ(rewardPage(), "free_reward_email");

    // SMS page: empty and refused until a number is typed; its back button leads to add-device.
    openAddDevicePage();
    ui->free_reward_send_sms_phone->setText("old");
    ui->free_reward_add_device_v3_sms->click();
    EXPECT_EQ(rewardPage(), "free_reward_send_sms");
    EXPECT_TRUE(ui->free_reward_send_sms_phone->text().isEmpty());
    EXPECT_FALSE(ui->free_reward_send_sms_send->isEnabled());
    ui->free_reward_send_sms_return->click();
    EXPECT_EQ(rewardPage(), "free_reward_add_device_v3");
}

TEST_F(AddDeviceTest, SmsSentReturnsToAddDeviceAndSaysSo) {
    openAddDevicePage();
    ui->free_reward_add_device_v3_sms->click();
    QTest::keyClicks(ui->free_reward_send_sms_phone, "+49 170 1234567");
    QTest::keyClick(ui->free_reward_send_sms_phone, Qt::Key_Return);
    EXPECT_EQ(rewardPage(), "free_reward_send_sms") << "nothing changes until the answer";
    EXPECT_EQ(ui->free_reward_send_sms_send->text(), "Sending...");
    EXPECT_FALSE(ui->free_reward_send_sms_send->isEnabled());
    EXPECT_FALSE(ui->free_reward_send_sms_phone->isEnabled()) << "the number sent stays the one shown";
    QTest::keyClick(ui->free_reward_send_sms_phone, Qt::Key_Return);  // refused: the field is locked
    ASSERT_TRUE(qvTEST::settle([&] { return rewardPage() == "free_reward_add_device_v3"; }));
    const auto sent = requestsTo("/v2/send_sms");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "phone_number"), "+49 170 1234567");
    EXPECT_TRUE(hasField(sent[0], "locale"));
    QPushButton* sms = ui->free_reward_add_device_v3_sms;
    EXPECT_EQ(sms->text(), "Download links sent!");
    EXPECT_FALSE(sms->isEnabled());
    EXPECT_TRUE(menu->buttonResetTimer.isActive());
    menu->buttonResetTimer.stop();
    menu->timerDone();
    ASSERT_TRUE(qvTEST::settle([&] { return sms->isEnabled(); }));
    EXPECT_EQ(sms->text(), "SMS me the download links");
    ui->free_reward_add_device_v3_sms->click();
    EXPECT_EQ(ui->free_reward_send_sms_send->text(), "Send") << "the send button is itself again";
    EXPECT_TRUE(ui->free_reward_send_sms_phone->isEnabled());
}

// A refused SMS leaves the user on its page with the number, the button back and why it failed.
TEST_F(AddDeviceTest, SmsRefusedStaysOnItsPageAndSaysWhy) {
    const struct {
        const char* name;
        qvTEST::HttpReply reply;
        const char* says;
    } cases[] = {
        {"session expired", sessionErrorReply(), "Session timed out."},
        {"HTTP error", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError), "HTTP error: (HTTP500)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        server->setReply("/v2/send_sms", c.reply);
        openAddDevicePage();
        ui->free_reward_add_device_v3_sms->click();
        EXPECT_TRUE(ui->free_reward_send_sms_status->text().isEmpty());
        QTest::keyClicks(ui->free_reward_send_sms_phone, "2125551234");
        ui->free_reward_send_sms_send->click();
        ASSERT_TRUE(qvTEST::settle([&] { return ui->free_reward_send_sms_phone->isEnabled(); }));
        EXPECT_EQ(rewardPage(), "free_reward_send_sms");
        EXPECT_EQ(ui->free_reward_send_sms_phone->text(), "2125551234");
        EXPECT_EQ(ui->free_reward_send_sms_send->text(), "Send");
        EXPECT_TRUE(ui->free_reward_send_sms_send->isEnabled());
        EXPECT_NE(ui->free_reward_send_sms_send->styleSheet().indexOf("QPushButton:disabled"), -1)
            << "its own sheet, greyed when disabled";
        EXPECT_TRUE(ui->free_reward_send_sms_status->text().contains(c.says))
            << ui->free_reward_send_sms_status->text().toStdString();
        EXPECT_EQ(requestsTo("/v2/send_sms").size(), 1u);
        EXPECT_FALSE(menu->buttonResetTimer.isActive());
    }
}

TEST_F(AddDeviceTest, AddressChangeTakesTheNewAddressOnlyWhenTheServerDidIt) {
    int changes = 0;
    account.connectChanged([&](bool) { ++changes; });
    typeNewAddress("new@example.com");
    QPushButton* submit = ui->free_reward_update_email_confirm_submit;
    submit->click();
    EXPECT_FALSE(ui->free_reward_update_email_address->isEnabled()) << "disabled while the request runs";
    EXPECT_EQ(submit->text(), "Sending...");
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(submit->styleSheet().startsWith(kBusy));
    ASSERT_TRUE(qvTEST::settle([&] { return rewardPage() == "free_reward_add_device_v3"; }));
    EXPECT_EQ(account.subscriberID().text(), "new@example.com");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ui->free_reward_update_email_address->isEnabled());
    EXPECT_NE(ui->free_reward_add_device_v3_description->text().indexOf("<b>new@example.com</b>"), -1);
    EXPECT_EQ(ui->free_reward_add_device_v3_update->text(), "Email address updated!");
    EXPECT_FALSE(ui->free_reward_add_device_v3_update->isEnabled()) << "until the reset";
    EXPECT_TRUE(menu->buttonResetTimer.isActive());
    EXPECT_EQ(submit->text(), "Submit");
    EXPECT_TRUE(submit->isEnabled());
    const auto sent = requestsTo("/v2/update_subscriber");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields, (qvTEST::HeaderList{{"email", "new@example.com"}})) << "only the address is sent";
}

TEST_F(AddDeviceTest, AddressChangeAnsweredWithAnErrorLeavesTheAccountAlone) {
    server->setReply("/v2/update_subscriber", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    qvTEST::LogCapture log;
    typeNewAddress("new@example.com");
    ui->free_reward_update_email_confirm_submit->click();
    ASSERT_TRUE(qvTEST::settle([&] { return ui->free_reward_update_email_address->isEnabled(); }));
    EXPECT_EQ(account.subscriberID().text(), "me@example.com");
    EXPECT_EQ(rewardPage(), "free_reward_update_email_confirm");
    EXPECT_TRUE(ui->free_reward_update_email_confirm_status->text().contains("HTTP error: (HTTP500)."))
        << ui->free_reward_update_email_confirm_status->text().toStdString();
    EXPECT_TRUE(ui->free_reward_update_email_confirm_submit->isEnabled());
    EXPECT_TRUE(log.contains("INFO", "ui", "UpdateSubscriber failed with status: 3"));
}

// The answer comes after the user signed out and another account signed in: the change was the
// first account's, so the account signed in now keeps its address (and its saved entry with it).
TEST_F(AddDeviceTest, AddressChangeAnsweredForAnAccountNoLongerSignedInLeavesTheCurrentOneAlone) {
    server->setReply("/v2/update_subscriber", qvTEST::held(qvTEST::accountReply("{}")));
    typeNewAddress("new@example.com");
    ui->free_reward_update_email_confirm_submit->click();
    ASSERT_TRUE(qvTEST::settle([&] { return requestsTo("/v2/update_subscriber").size() == 1; }));
    account.setSubscriberID(qvACC::SubscriberID("bob@example.com"));
    server->releaseStalled();
    ASSERT_TRUE(qvTEST::settle([&] { return ui->free_reward_update_email_address->isEnabled(); }));
    EXPECT_EQ(account.subscriberID().text(), "bob@example.com");
}

TEST_F(AddDeviceTest, DownloadLinksByEmail) {
    openAddDevicePage();
    QPushButton* button = ui->free_reward_add_device_v3_email;
    button->click();
    EXPECT_EQ(button->text(), "Sending...");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->styleSheet().startsWith(kBusy));
    menu->timerDone();  // a reset while it sends leaves it busy
    QApplication::processEvents();
    EXPECT_EQ(button->text(), "Sending...");
    ASSERT_TRUE(qvTEST::settle([&] { return button->text() == "Download links sent!"; }));
    EXPECT_FALSE(button->isEnabled()) << "until the reset";
    EXPECT_TRUE(menu->buttonResetTimer.isActive());
    const auto sent = requestsTo("/v2/request_download_link_email");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields, (qvTEST::HeaderList{{"email", "me@example.com"}})) << "no client type";
    menu->buttonResetTimer.stop();
    menu->timerDone();
    ASSERT_TRUE(qvTEST::settle([&] { return button->isEnabled(); }));
    EXPECT_EQ(button->text(), "Email me the download links");
    EXPECT_EQ(button->styleSheet(), qvUI::kButtonNormalStyle);

    // Refused: the button is back at once and the page says why.
    server->setReply("/v2/request_download_link_email", sessionErrorReply());
    QSignalSpy invalid(menu.get(), &qvUI::MainMenu::invalidAPISession);
    button->click();
    ASSERT_TRUE(invalid.wait(10000));
    ASSERT_TRUE(qvTEST::settle([&] { return button->isEnabled(); }));
    EXPECT_EQ(button->text(), "Email me the download links");
    EXPECT_EQ(button->styleSheet(), qvUI::kButtonNormalStyle);
    EXPECT_TRUE(ui->free_reward_add_device_v3_status->text().contains("Session timed out."));
    EXPECT_FALSE(menu->buttonResetTimer.isActive());
    EXPECT_EQ(requestsTo("/v2/request_download_link_email").size(), 2u);
}

TEST_F(AddDeviceTest, ResendMarksTheButtonUntilTheResetRestoresAllFive) {
    for (QPushButton* resend : {ui->free_reward_add_device_v3_resend, ui->free_reward_email_resend}) {
        SCOPED_TRACE(resend->objectName().toStdString());
        menu->timerDone();  // both resend buttons back
        QApplication::processEvents();
        server->clearRequests();
        menu->buttonResetTimer.stop();
        resend->click();
        EXPECT_EQ(resend->text(), "Sending...");
        EXPECT_FALSE(resend->isEnabled());
        EXPECT_TRUE(resend->styleSheet().startsWith(kBusy));
        // "Sent" once the server took it; the reset counts from then.
        ASSERT_TRUE(qvTEST::settle([&] { return menu->buttonResetTimer.isActive(); }));
        EXPECT_EQ(resend->text(), "Confirmation email sent!");
        EXPECT_FALSE(resend->isEnabled());
        EXPECT_EQ(requestsTo("/v2/request_confirmation_email").size(), 1u);
        EXPECT_TRUE(menu->buttonResetTimer.isSingleShot());
        EXPECT_EQ(menu->buttonResetTimer.interval(), 3000);
    }
    ui->free_reward_add_device_v3_email->setText("Download links sent!");
    ui->free_reward_add_device_v3_email->setEnabled(false);
    ui->free_reward_add_device_v3_sms->setText("Download links sent!");
    ui->free_reward_add_device_v3_sms->setEnabled(false);
    menu->buttonResetTimer.stop();
    menu->timerDone();  // what the timer's timeout runs
    QApplication::processEvents();
    const struct {
        QPushButton* button;
        const char* text;
    } reset[] = {
        {ui->free_reward_add_device_v3_email, "Email me the download links"},
        {ui->free_reward_add_device_v3_sms, "SMS me the download links"},
        {ui->free_reward_love_copy_and_paste, "Copy && Paste the link"},
        {ui->free_reward_email_resend, "Resend Confirmation Email"},
        {ui->free_reward_add_device_v3_resend, "Resend Confirmation Email"},
    };
    for (const auto& r : reset) {
        SCOPED_TRACE(r.button->objectName().toStdString());
        EXPECT_EQ(r.button->text(), r.text);
        EXPECT_TRUE(r.button->isEnabled());
        EXPECT_NE(r.button->styleSheet().indexOf("background-color: #37b2ea"), -1);
    }
}

// A refused resend never says "sent": both buttons are back at once and both pages say why.
TEST_F(AddDeviceTest, ResendThatFailsGivesTheButtonsBackAndSaysWhy) {
    server->setReply("/v2/request_confirmation_email", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    ui->free_reward_email_resend->click();
    ASSERT_TRUE(qvTEST::settle([&] { return ui->free_reward_email_resend->isEnabled(); }));
    for (QPushButton* resend : {ui->free_reward_add_device_v3_resend, ui->free_reward_email_resend}) {
        EXPECT_EQ(resend->text(), "Resend Confirmation Email");
        EXPECT_TRUE(resend->isEnabled());
    }
    for (QLabel* status : {ui->free_reward_add_device_v3_status, ui->free_reward_email_status}) {
        EXPECT_TRUE(status->text().contains("HTTP error: (HTTP500).")) << status->text().toStdString();
    }
    EXPECT_FALSE(menu->buttonResetTimer.isActive());
}

}  // namespace
