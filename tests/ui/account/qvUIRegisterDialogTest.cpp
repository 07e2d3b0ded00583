// The account-creation dialog on the main window's account-creation page: the input table
// (e-mail rule, password length, four equal characters, mismatch, message priority, no trimming)
// to message, pictures, fields and what is sent; sign-in instead, Escape.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>
#include <vector>

#include "qvACCSubscriber.h"
#include "qvTESTQt.h"
#include "qvUIAccountPagesTestSupport.h"
#include "qvUIRegisterDialog.h"

namespace {

using qvTEST::shows;

class RegisterDialogTest : public ::testing::Test {
protected:
    // The dialog is attached to the host's pages before connecting, so its slots act on the host
    // form. The handlers only record emissions into sent, loginClicks and cancels.
    RegisterDialogTest() {
        dialog.setPages(host.pages());
        dialog.registerRequestedSignal().connect(
            [this](const qvACC::Subscriber& s, const std::string& name) { sent.emplace_back(s, name); });
        dialog.loginClickedSignal().connect([this] { ++loginClicks; });
        dialog.cancelledSignal().connect([this] { ++cancels; });
    }

    qvTEST::AccountPagesWindow host;
    Ui_qvUIMainMenu& form = host.form;
    qvUI::RegisterDialog dialog;
    std::vector<std::pair<qvACC::Subscriber, std::string>> sent;
    int loginClicks = 0;
    int cancels = 0;
};

// One row of the account-creation table. The field contents expected after the press are derived
// from the two flags: a red field must also be empty, and any other field keeps what was typed.
struct CreateCase {
    const char* name;
    QString email;
    QString password1;
    QString password2;
    QString status;  // "" when the account is requested
    bool emailRed;   // e-mail red and cleared
    bool passwordsRed;  // both passwords red and cleared
};

class CreateTable : public RegisterDialogTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTable, GivesMessagePicturesFieldsAndRequest) {
    const CreateCase& c = GetParam();
    form.register_email_edit->setText(c.email);
    form.register_password1_edit->setText(c.password1);
    form.register_password2_edit->setText(c.password2);
    form.register_status->setText("earlier message");
    // The seeded message proves every press replaces it. Accepted rows show it cleared to empty.
    dialog.onRegisterClicked();

    EXPECT_EQ(form.register_status->text(), c.status);
    EXPECT_TRUE(shows(form.register_email_image, c.emailRed ? ":/email-red.png" : ":/email-blue.png"));
    EXPECT_TRUE(shows(form.register_password1_image, c.passwordsRed ? ":/red-lock.png" : ":/blue-lock.png"));
    EXPECT_TRUE(shows(form.register_password2_image, c.passwordsRed ? ":/red-lock.png" : ":/blue-lock.png"));
    EXPECT_EQ(form.register_email_edit->text(), c.emailRed ? QString() : c.email);
    EXPECT_EQ(form.register_password1_edit->text(), c.passwordsRed ? QString() : c.password1);
    EXPECT_EQ(form.register_password2_edit->text(), c.passwordsRed ? QString() : c.password2);
    if (c.status.isEmpty()) {
        ASSERT_EQ(sent.size(), 1u);
        // Unlike sign-in, the login is sent exactly as typed. The LeadingSpaceKept row keeps its
        // leading space.
        EXPECT_EQ(sent[0].first.login(), c.email.toStdString());  // as typed, not trimmed
        EXPECT_EQ(sent[0].first.password(), qvTEST::digestOf(c.password1));
        EXPECT_EQ(sent[0].second, "");  // no translation loaded: no display name
    } else {
        EXPECT_TRUE(sent.empty());
    }
}

// Reading the rows: any bad address also turns both passwords red and clears them. When the
// address is bad, a password fault selects a combined message, with length and four-equal
// characters sharing one text. "secret" against "secreT" is a mismatch, so the comparison is
// case-sensitive. Four equal characters fail even when they are dots, while five equal characters
// or "aaab" pass.
INSTANTIATE_TEST_SUITE_P(
    Page, CreateTable,
    ::testing::Values(
        CreateCase{"BadEmailGoodPasswords", "me@example", "secret", "secret", "Please enter a valid email.", true,
                   true},
        CreateCase{"BadEmailShortPassword", "me", "abc", "abc", "Invalid email and password length. Please try again.",
                   true, true},
        CreateCase{"BadEmailFourEqual", "", "aaaa", "aaaa", "Invalid email and password length. Please try again.",
                   true, true},
        CreateCase{"BadEmailMismatch", "me@", "secret", "secreT",
                   "Invalid email and password mismatch. Please try again.", true, true},
        CreateCase{"ShortPassword", "me@example.com", "abc", "abc", "Password must be at least four characters.",
                   false, true},
        CreateCase{"FourEqualCharacters", "me@example.com", "aaaa", "aaaa", "Invalid password. Please try again.",
                   false, true},
        CreateCase{"FourEqualSpecialCharacters", "me@example.com", "....", "....",
                   "Invalid password. Please try again.", false, true},
        CreateCase{"Mismatch", "me@example.com", "secret", "secreu", "Passwords do not match. Please try again.", false,
                   true},
        CreateCase{"FiveEqualCharactersPass", "me@example.com", "aaaaa", "aaaaa", "", false, false},
        CreateCase{"FourWithOneDifferentPass", "me@example.com", "aaab", "aaab", "", false, false},
        CreateCase{"LeadingSpaceKept", " me@example.com", "secret", "secret", "", false, false}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

// Messages are set as plain text, so the page never reads markup in them.
TEST_F(RegisterDialogTest, MessagesArePlainText) {
    form.register_email_edit->setText("bad");
    dialog.onRegisterClicked();
    EXPECT_EQ(form.register_status->textFormat(), Qt::PlainText);
}

// A bad address is pressed first so the reset has something to undo. Otherwise the empty fields
// and blue pictures would prove nothing.
TEST_F(RegisterDialogTest, SignInInsteadResetsThePageAndSwitchesToSignIn) {
    form.register_email_edit->setText("bad");
    dialog.onRegisterClicked();
    form.register_email_edit->setText("typed");
    dialog.onLoginClicked();
    EXPECT_EQ(host.currentPage(), "loginPage");
    EXPECT_TRUE(form.register_status->text().isEmpty());
    EXPECT_TRUE(form.register_email_edit->text().isEmpty());
    EXPECT_TRUE(shows(form.register_email_image, ":/email-blue.png"));
    EXPECT_TRUE(shows(form.register_password1_image, ":/blue-lock.png"));
    EXPECT_TRUE(shows(form.register_password2_image, ":/blue-lock.png"));
    EXPECT_EQ(loginClicks, 1);
}

// Unlike the sign-in page, editing leaves the red e-mail picture red.
TEST_F(RegisterDialogTest, EditingLeavesRedPicturesRed) {
    dialog.onRegisterClicked();
    dialog.onTextChanged("x");
    EXPECT_TRUE(shows(form.register_email_image, ":/email-red.png"));
}

// Escape raises cancelled once.
TEST_F(RegisterDialogTest, EscapeRaisesCancelled) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// The dialog builds its own hidden form. The confirm field's placeholder and geometry are fixed
// values.
TEST_F(RegisterDialogTest, BuildsItsOwnFormUnshown) {
    EXPECT_EQ(dialog.objectName(), "RegisterDialog");
    EXPECT_EQ(dialog.windowTitle(), "Quenvar - Create Account");
    auto* confirm = dialog.findChild<QLineEdit*>("m_passwordConfirmField");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->placeholderText(), "Confirm password");
    EXPECT_EQ(confirm->geometry(), QRect(43, 210, 232, 42));
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
