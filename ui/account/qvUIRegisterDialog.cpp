/*
 * Builds the dialog's own hidden form from AccountDialogParts pieces and checks the
 * account-creation page. buildForm places the fields, tick buttons, terms label, spinner and
 * sign-in switch and sets the tab order. The slots read and change m_pages, the main window's
 * pages given by the controller, not this form. onRegisterClicked validates the page and emits
 * m_registerRequested. onLoginClicked resets the page, switches to sign-in and emits
 * m_loginClicked.
 */
#include "qvUIRegisterDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qvCORSettings.h"
#include "qvUIAccountDialogParts.h"
#include "qvUISignInPages.h"

namespace qvUI {

namespace Parts = AccountDialogParts;
using namespace SignInPage;

namespace {
// The form's own texts translate in the context named after the form, "RegisterDialog"; the
// dialog's messages in its class's.
QString formText(const char* text) { return QCoreApplication::translate("RegisterDialog", text); }
}  // namespace

// Built in the constructor, so every form widget exists before setPages or any slot is called.
RegisterDialog::RegisterDialog(QWidget* parent) : AccountDialog(parent) { buildForm(); }

RegisterDialog::~RegisterDialog() = default;

void RegisterDialog::buildForm() {
    Form& f = m_form;
    f.centralWidget =
        Parts::buildFrame(this, "RegisterDialog", formText("Quenvar - Create Account"), "m_loginButton");
    QWidget* c = f.centralWidget;
    f.m_closeMacButton = Parts::button(c, "m_closeMacButton", {15, 14, 21, 21});
    f.m_emailField = Parts::field(c, "m_emailField", {43, 110, 232, 42}, formText("Email"), false);
    f.m_passwordField = Parts::field(c, "m_passwordField", {43, 160, 232, 42}, formText("Password"), true);
    f.m_registerButton = Parts::button(c, "m_registerButton", {43, 300, 232, 47});
    f.m_registerButton->setText(formText("Create account"));
    f.m_registerButton->setIconSize(QSize(165, 50));
    f.m_registerButton->setFlat(true);
    f.m_registerButton->setAutoDefault(false);
    // With autoDefault off and default on, Enter in the form presses the create button and no
    // other button takes over as default.
    f.m_registerButton->setDefault(true);
    f.m_closeWinButton = Parts::button(c, "m_closeWinButton", {282, 14, 21, 21});
    f.m_userTickButton = Parts::button(c, "m_userTickButton", {242, 120, 24, 24});
    f.m_pswTickButton = Parts::button(c, "m_pswTickButton", {242, 170, 24, 24});
    f.m_passwordConfirmField =
        Parts::field(c, "m_passwordConfirmField", {43, 210, 232, 42}, formText("Confirm password"), true);
    f.m_pswConfirmTickButton = Parts::button(c, "m_pswConfirmTickButton", {242, 220, 24, 24});
    // NoFocus keeps Tab from stopping on the tick buttons.
    for (QPushButton* tick : {f.m_userTickButton, f.m_pswTickButton, f.m_pswConfirmTickButton}) {
        tick->setFocusPolicy(Qt::NoFocus);
        tick->setFlat(true);
    }
    // The host comes from the settings. It is HTML-escaped before insertion because the label's
    // text is rich text.
    const QString terms = QStringLiteral("https://%1/terms_of_service")
                              .arg(QString::fromStdString(qvCOR::setting(qvCOR::Setting::MakerSiteHost)));
    f.m_termServicesLabel = Parts::label(
        c, "m_termServicesLabel", {43, 252, 232, 41},
        formText("By clicking create account,<br>I agree to the <a href=\"%1\"><span style=\"color:#ffffff;"
                 " text-decoration: underline;\">Terms of Service</span></a>.")
            .arg(terms.toHtmlEscaped()));
    f.m_termServicesLabel->setCursor(Qt::PointingHandCursor);
    f.m_termServicesLabel->setFocusPolicy(Qt::ClickFocus);
    f.m_termServicesLabel->setAlignment(Qt::AlignCenter);
    f.m_termServicesLabel->setWordWrap(true);
    // Clicking the link opens it in the system browser instead of only emitting linkActivated.
    f.m_termServicesLabel->setOpenExternalLinks(true);
    f.m_spinner = Parts::spinner(c, {128, 294, 60, 60});
    f.m_switchLabel = Parts::label(c, "m_switchLabel", {43, 356, 232, 19},
                                   formText("Already have an account? <u>Sign in</u> now!"));
    f.m_switchLabel->setAlignment(Qt::AlignCenter);
    // Shares the switch label's rectangle, so clicks on that line reach this button.
    f.m_loginButton = Parts::button(c, "m_loginButton", {43, 356, 232, 19});
    f.m_loginButton->setCursor(Qt::PointingHandCursor);
    f.m_loginButton->setFocusPolicy(Qt::StrongFocus);
    f.m_loginButton->setAutoDefault(false);
    f.m_loginButton->raise();  // above the switch line it covers
    // Tab order: email, password, confirm, create, sign in, then the two close buttons.
    setTabOrder(f.m_emailField, f.m_passwordField);
    setTabOrder(f.m_passwordField, f.m_passwordConfirmField);
    setTabOrder(f.m_passwordConfirmField, f.m_registerButton);
    setTabOrder(f.m_registerButton, f.m_loginButton);
    setTabOrder(f.m_loginButton, f.m_closeWinButton);
    setTabOrder(f.m_closeWinButton, f.m_closeMacButton);
}

// Worked cases with the minimum at 4: "abc" fails on length, "aaaa" fails because every character
// equals the first, "aaab" passes, and "aaaaa" passes on length alone.
bool RegisterDialog::passwordRulePasses(const QString& password) {
    if (password.size() < Parts::kMinimumPassword) return false;
    if (password.size() > Parts::kMinimumPassword) return true;
    for (const QChar character : password) {
        if (character != password.at(0)) return true;
    }
    return false;
}

void RegisterDialog::onLoginClicked() {
    const SignInPages page = m_pages;
    // An incomplete page makes the slot do nothing, so no signal is emitted either.
    if (!page.complete()) return;
    page.registerStatus->clear();
    page.setPicture(page.registerEmailImage, kEmailBlue);
    page.setPicture(page.registerPassword1Image, kLockBlue);
    page.setPicture(page.registerPassword2Image, kLockBlue);
    page.registerEmail->clear();
    page.registerPassword1->clear();
    page.registerPassword2->clear();
    // The page switches before the signal, so handlers already see the sign-in page.
    page.showPage(page.loginPage);
    m_loginClicked();
}

void RegisterDialog::onRegisterClicked() {
    const SignInPages page = m_pages;
    if (!page.complete()) return;
    page.registerStatus->setTextFormat(Qt::PlainText);
    page.registerStatus->clear();
    const QString email = page.registerEmail->text();
    const QString password = page.registerPassword1->text();
    const bool ruleOk = passwordRulePasses(password);
    // A failing rule also counts as a mismatch. Example: "ab" in both fields gives match false,
    // then the length message below.
    const bool match = ruleOk && page.registerPassword2->text() == password;
    auto redPasswords = [&page] {
        page.setPicture(page.registerPassword1Image, kLockRed);
        page.setPicture(page.registerPassword2Image, kLockRed);
        page.registerPassword1->clear();
        page.registerPassword2->clear();
    };
    // The e-mail is checked first; its message also reports a rule failure or mismatch, preferring
    // the rule failure.
    if (!Parts::isValidEmail(email)) {
        QString message = tr("Please enter a valid email.");
        if (!ruleOk) {
            message = tr("Invalid email and password length. Please try again.");
        } else if (!match) {
            message = tr("Invalid email and password mismatch. Please try again.");
        }
        page.registerStatus->setText(message);
        page.setPicture(page.registerEmailImage, kEmailRed);
        page.registerEmail->clear();
        redPasswords();
        return;
    }
    if (!match) {
        // Checked in order of precedence: length, then the rest of the rule, then equality.
        if (password.size() < Parts::kMinimumPassword) {
            page.registerStatus->setText(tr("Password must be at least four characters."));
        } else if (!ruleOk) {
            page.registerStatus->setText(tr("Invalid password. Please try again."));
        } else {
            page.registerStatus->setText(tr("Passwords do not match. Please try again."));
        }
        redPasswords();
        return;
    }
    // Only the digest of the password leaves the dialog; the e-mail is sent as typed, untrimmed,
    // in UTF-8.
    const qvACC::Subscriber subscriber(email.toUtf8().toStdString(),
                                       qvACC::hashPassword(password.toUtf8().toStdString()));
    m_registerRequested(subscriber, tr("").toUtf8().toStdString());
}

}  // namespace qvUI
