/*
 * Builds the login dialog's own form. Once setPages has attached the main window's sign-in page,
 * the slots work on that page instead. They check the typed address and password, set the field
 * pictures and status line, and raise the dialog's signals. Each slot copies m_pages first, so it
 * acts on the attached page. Only a pair that passes both checks leaves the page, as a Subscriber
 * carrying a password digest.
 */
#include "qvUILoginDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "qvCORSettings.h"
#include "qvUIAccountDialogParts.h"
#include "qvUISignInPages.h"

namespace qvUI {

namespace Parts = AccountDialogParts;
using namespace SignInPage;

namespace {
// The form's own texts translate in the context named after the form, "LoginDialog"; the
// dialog's messages in its class's.
QString formText(const char* text) { return QCoreApplication::translate("LoginDialog", text); }
}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : AccountDialog(parent) { buildForm(); }

LoginDialog::~LoginDialog() = default;

// The form's widgets sit at fixed pixel rectangles inside the frame built by AccountDialogParts,
// each with its object name.
void LoginDialog::buildForm() {
    Form& f = m_form;
    f.centralWidget = Parts::buildFrame(this, "LoginDialog", formText("Quenvar - Login"), "m_registerButton");
    QWidget* c = f.centralWidget;
    f.m_closeMacButton = Parts::button(c, "m_closeMacButton", {15, 14, 21, 21});
    f.m_emailField = Parts::field(c, "m_emailField", {43, 152, 232, 42}, formText("Email"), false);
    f.m_emailField->setFocusPolicy(Qt::StrongFocus);
    f.m_passwordField = Parts::field(c, "m_passwordField", {43, 202, 232, 42}, formText("Password"), true);
    f.m_passwordField->setFocusPolicy(Qt::StrongFocus);
    f.m_connectButton = Parts::button(c, "m_connectButton", {42, 296, 232, 47});
    f.m_connectButton->setText(formText("Sign in"));
    f.m_connectButton->setIconSize(QSize(165, 50));
    f.m_connectButton->setFlat(true);
    f.m_connectButton->setAutoDefault(false);
    // Sign in is the default button, so Enter in a field presses it. Turning autoDefault off on
    // the other buttons keeps them from taking that role when focused.
    f.m_connectButton->setDefault(true);
    f.m_closeWinButton = Parts::button(c, "m_closeWinButton", {282, 14, 21, 21});
    f.m_userTickButton = Parts::button(c, "m_userTickButton", {242, 162, 24, 24});
    f.m_pswTickButton = Parts::button(c, "m_pswTickButton", {242, 212, 24, 24});
    for (QPushButton* tick : {f.m_userTickButton, f.m_pswTickButton}) {
        tick->setFocusPolicy(Qt::NoFocus);
        tick->setFlat(true);
        tick->setAutoDefault(true);
    }
    f.m_pswTickButton->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
    // The lost-password address is built from the accounts site host setting. Both the address and
    // the link text are HTML-escaped before going into the rich-text label.
    const QString lostPassword = QStringLiteral("https://%1/lost_password/")
                                     .arg(QString::fromStdString(qvCOR::setting(qvCOR::Setting::AccountsSiteHost)));
    f.m_forgetPswInfoLabel =
        Parts::label(c, "m_forgetPswInfoLabel", {124, 246, 151, 21},
                     QStringLiteral("<a href=\"%1\"><span style=\"color:#ffffff;\">%2</span></a>")
                         .arg(lostPassword.toHtmlEscaped(), formText("Forgot password?").toHtmlEscaped()));
    f.m_forgetPswInfoLabel->setCursor(Qt::PointingHandCursor);
    f.m_forgetPswInfoLabel->setFocusPolicy(Qt::ClickFocus);
    f.m_forgetPswInfoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f.m_forgetPswInfoLabel->setOpenExternalLinks(true);
    f.m_spinner = Parts::spinner(c, {128, 286, 60, 60});
    f.m_switchLabel = Parts::label(c, "m_switchLabel", {43, 356, 232, 19},
                                   formText("Don't have an account? <u>Sign up</u> for free!"));
    f.m_switchLabel->setAlignment(Qt::AlignCenter);
    // Occupies exactly the switch line's rectangle, so a click on that line hits the button.
    f.m_registerButton = Parts::button(c, "m_registerButton", {43, 356, 232, 19});
    f.m_registerButton->setCursor(Qt::PointingHandCursor);
    f.m_registerButton->setFocusPolicy(Qt::StrongFocus);
    f.m_registerButton->setAutoDefault(false);
    f.m_registerButton->raise();  // above the switch line it covers
    // Tab order runs through the fields, sign in, sign up, and then both close buttons.
    setTabOrder(f.m_emailField, f.m_passwordField);
    setTabOrder(f.m_passwordField, f.m_connectButton);
    setTabOrder(f.m_connectButton, f.m_registerButton);
    setTabOrder(f.m_registerButton, f.m_closeMacButton);
    setTabOrder(f.m_closeMacButton, f.m_closeWinButton);
}

void LoginDialog::setEmail(const std::string& email) {
    // A copy of the attached page. With none attached, email is null and nothing happens.
    const SignInPages page = m_pages;
    if (email.empty() || page.email == nullptr) return;
    // The explicit size passes the whole UTF-8 string, including any embedded zero byte.
    page.email->setText(QString::fromUtf8(email.data(), static_cast<int>(email.size())));
    if (page.emailImage != nullptr) page.emailImage->repaint();
    if (page.password != nullptr) page.password->setFocus(Qt::OtherFocusReason);
}

void LoginDialog::hideSignUpLink() {
    const SignInPages page = m_pages;
    if (page.signUp != nullptr) {
        page.signUp->setEnabled(false);
        page.signUp->hide();
    }
    if (page.signUpLabel != nullptr) page.signUpLabel->setText(QString());
}

void LoginDialog::onConnectClicked() {
    const SignInPages page = m_pages;
    if (!page.complete()) return;
    // Old error text goes first, so only this attempt's message remains.
    page.loginStatus->clear();
    const QString email = page.email->text();
    const bool emailOk = Parts::isValidEmail(email);
    const int passwordLength = page.password->text().size();
    if (!emailOk) {
        // Example: an empty address with a three-character password shows "Please enter an email
        // address." and clears and reddens both fields.
        if (passwordLength < Parts::kMinimumPassword) {
            page.loginStatus->setText(email.isEmpty() ? tr("Please enter an email address.")
                                                      : tr("Invalid email and password. Please try again."));
            page.setPicture(page.passwordImage, kLockRed);
            page.password->clear();
        } else {
            page.loginStatus->setText(tr("Invalid email. Please try again."));
        }
        page.setPicture(page.emailImage, kEmailRed);
        page.email->clear();
        return;
    }
    if (passwordLength < Parts::kMinimumPassword) {
        // Example: "abc" gives "This password is too short", and an empty field gives "Password is
        // required.".
        page.loginStatus->setText(passwordLength > 0 ? tr("This password is too short") : tr("Password is required."));
        page.setPicture(page.passwordImage, kLockRed);
        page.password->clear();
        return;
    }
    // The address is checked as typed but sent trimmed; only the digest of the password leaves the
    // page.
    const qvACC::Subscriber subscriber(email.trimmed().toUtf8().toStdString(),
                                       qvACC::hashPassword(page.password->text().toUtf8().toStdString()));
    m_loginRequested(subscriber);
}

void LoginDialog::onRegisterClicked() {
    const SignInPages page = m_pages;
    if (!page.complete()) return;
    page.loginStatus->clear();
    // Fields and pictures are reset to blue before the register page comes up, and only then does
    // registerClicked fire.
    page.email->clear();
    page.password->clear();
    page.setPicture(page.emailImage, kEmailBlue);
    page.setPicture(page.passwordImage, kLockBlue);
    page.showPage(page.registerPage);
    m_registerClicked();
}

void LoginDialog::onEmailTextChanged(const QString&) {
    const SignInPages page = m_pages;
    // Any edit turns a red picture back to blue.
    page.setPicture(page.emailImage, kEmailBlue);
}

void LoginDialog::onPasswordTextChanged(const QString&) {
    const SignInPages page = m_pages;
    page.setPicture(page.passwordImage, kLockBlue);
}

}  // namespace qvUI
