// The sign-in dialog on the main window's sign-in page: the input table (e-mail rule, password
// length, message priority, trimming) to message, pictures, fields and the credentials sent;
// the other slots, Escape and the set-up helpers.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <vector>

#include "qvACCSubscriber.h"
#include "qvTESTQt.h"
#include "qvUIAccountPagesTestSupport.h"
#include "qvUILoginDialog.h"

namespace {

using qvTEST::shows;

class LoginDialogTest : public ::testing::Test {
protected:
    // The constructor points the dialog at the host window's pages, so every slot called in these
    // tests reads and writes the host form's widgets. The three handlers only record what was
    // emitted, into sent, registerClicks and cancels, so each test checks signals by reading those
    // fields.
    LoginDialogTest() {
        dialog.setPages(host.pages());
        // Each loginRequested emission appends a copy of the subscriber, so the vector's size
        // counts presses that passed the checks.
        dialog.loginRequestedSignal().connect([this](const qvACC::Subscriber& s) { sent.push_back(s); });
        dialog.registerClickedSignal().connect([this] { ++registerClicks; });
        dialog.cancelledSignal().connect([this] { ++cancels; });
    }

    qvTEST::AccountPagesWindow host;
    Ui_qvUIMainMenu& form = host.form;
    qvUI::LoginDialog dialog;
    std::vector<qvACC::Subscriber> sent;
    int registerClicks = 0;
    int cancels = 0;
};

// One row of the sign-in table: the two inputs typed, then the expected message, picture colours,
// field contents after the press and the login sent.
struct SignInCase {
    const char* name;
    QString email;
    QString password;
    QString status;  // "" when the credentials go out
    bool emailRed;
    bool passwordRed;
    QString emailAfter;
    QString passwordAfter;
    // Only read when status is empty. Rows that show a message leave it empty because nothing is
    // sent.
    std::string login;  // the login sent
};

class SignInTable : public LoginDialogTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInTable, GivesMessagePicturesFieldsAndCredentials) {
    const SignInCase& c = GetParam();
    form.email_edit->setText(c.email);
    form.password_edit->setText(c.password);
    // An earlier message is seeded so that every row proves the press replaces it. Accepted rows
    // also prove the press clears it to empty.
    form.login_status->setText("earlier message");
    dialog.onConnectClicked();

    EXPECT_EQ(form.login_status->text(), c.status);
    EXPECT_TRUE(shows(form.email_image, c.emailRed ? ":/email-red.png" : ":/email-blue.png"));
    EXPECT_TRUE(shows(form.password_image, c.passwordRed ? ":/red-lock.png" : ":/blue-lock.png"));
    EXPECT_EQ(form.email_edit->text(), c.emailAfter);
    EXPECT_EQ(form.password_edit->text(), c.passwordAfter);
    // An empty status marks an accepted row. It must send exactly one subscriber, and a rejected
    // row must send none.
    if (c.status.isEmpty()) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].login(), c.login);
        // The password never goes out as typed. It must equal the digest helper's result for the
        // typed text and be 40 characters long.
        EXPECT_EQ(sent[0].password(), qvTEST::digestOf(c.password));
        EXPECT_EQ(sent[0].password().size(), 40u);
    } else {
        EXPECT_TRUE(sent.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Page, SignInTable,
    ::testing::Values(
        SignInCase{"BothEmpty", "", "", "Please enter an email address.", true, true, "", "", ""},
        SignInCase{"BadEmailShortPassword", "me@example", "abc", "Invalid email and password. Please try again.",
                   true, true, "", "", ""},
        SignInCase{"BadEmailGoodPassword", "me@example", "secret", "Invalid email. Please try again.", true, false,
                   "", "secret", ""},
        SignInCase{"NothingBeforeAt", "@example.com", "secret", "Invalid email. Please try again.", true, false, "",
                   "secret", ""},
        SignInCase{"ThreeCharacterPassword", "me@example.com", "abc", "This password is too short", false, true,
                   "me@example.com", "", ""},
        SignInCase{"EmptyPassword", "me@example.com", "", "Password is required.", false, true, "me@example.com",
                   "", ""},
        SignInCase{"FourCharactersAccepted", "me@example.com", "abcd", "", false, false, "me@example.com", "abcd",
                   "me@example.com"},
        SignInCase{"LeadingSpaceTrimmed", " me@example.com ", "pässwörd", "", false, false, " me@example.com ",
                   "pässwörd", "me@example.com"}),
    [](const ::testing::TestParamInfo<SignInCase>& info) { return std::string(info.param.name); });

// Two accepted presses send two requests, so nothing suppresses a repeated press.
TEST_F(LoginDialogTest, EveryPressWithGoodInputSendsAgain) {
    form.email_edit->setText("me@example.com");
    form.password_edit->setText("secret");
    dialog.onConnectClicked();
    dialog.onConnectClicked();
    EXPECT_EQ(sent.size(), 2u);
}

// With both fields empty, a press turns both pictures red. Editing the e-mail restores only its
// own picture, and the lock stays red until the password field changes.
TEST_F(LoginDialogTest, EditingTurnsARedPictureBack) {
    dialog.onConnectClicked();
    ASSERT_TRUE(shows(form.email_image, ":/email-red.png"));
    dialog.onEmailTextChanged("m");
    EXPECT_TRUE(shows(form.email_image, ":/email-blue.png"));
    EXPECT_TRUE(shows(form.password_image, ":/red-lock.png"));
    dialog.onPasswordTextChanged("s");
    EXPECT_TRUE(shows(form.password_image, ":/blue-lock.png"));
}

// A bad address is pressed first so the page has a message and red pictures. The later checks then
// prove that register resets them and does not merely find them unset.
TEST_F(LoginDialogTest, RegisterClearsThePageAndSwitchesToAccountCreation) {
    form.email_edit->setText("bad");
    dialog.onConnectClicked();
    form.password_edit->setText("typed");
    dialog.onRegisterClicked();
    EXPECT_EQ(host.currentPage(), "registerPage");
    EXPECT_TRUE(form.login_status->text().isEmpty());
    EXPECT_TRUE(form.email_edit->text().isEmpty());
    EXPECT_TRUE(form.password_edit->text().isEmpty());
    EXPECT_TRUE(shows(form.email_image, ":/email-blue.png"));
    EXPECT_TRUE(shows(form.password_image, ":/blue-lock.png"));
    EXPECT_EQ(registerClicks, 1);
}

// Escape must emit cancelled without QDialog::rejected firing. The Close slot raises the same
// signal, so the count reaches two.
TEST_F(LoginDialogTest, EscapeRaisesCancelledAndDoesNotRejectTheDialog) {
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&rejected] { rejected = true; });
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(rejected);
    dialog.onCloseClicked();
    EXPECT_EQ(cancels, 2);
}

// An empty address leaves the field as it was. A dialog never given pages accepts setEmail without
// effect. A non-ASCII address passed as UTF-8 bytes appears decoded in the field.
TEST_F(LoginDialogTest, SetEmailFillsThePageOnlyWithAnAddressAndAWindow) {
    dialog.setEmail("");
    EXPECT_TRUE(form.email_edit->text().isEmpty());
    qvUI::LoginDialog detached;
    detached.setEmail("me@example.com");  // no window: nothing to do, nothing breaks
    dialog.setEmail("m\xc3\xa9@example.com");
    EXPECT_EQ(form.email_edit->text(), QString::fromUtf8("m\xc3\xa9@example.com"));
}

// The window is shown first because isVisible is false for any widget whose window is hidden.
// Without this, the visibility check would pass regardless.
TEST_F(LoginDialogTest, HideSignUpLinkDisablesHidesAndEmpties) {
    host.window.show();
    dialog.hideSignUpLink();
    EXPECT_FALSE(form.signup_btn->isEnabled());
    EXPECT_FALSE(form.signup_btn->isVisible());
    EXPECT_TRUE(form.login_signup_label->text().isEmpty());
}

// The dialog builds a form of its own, apart from the host's, and leaves it hidden. The size and
// field geometry are fixed values.
TEST_F(LoginDialogTest, BuildsItsOwnFormUnshown) {
    EXPECT_EQ(dialog.objectName(), "LoginDialog");
    EXPECT_EQ(dialog.windowTitle(), "Quenvar - Login");
    EXPECT_EQ(dialog.size(), QSize(318, 415));
    auto* password = dialog.findChild<QLineEdit*>("m_passwordField");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->geometry(), QRect(43, 202, 232, 42));
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
