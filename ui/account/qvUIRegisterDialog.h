#pragma once
// qvUI::RegisterDialog: checks the e-mail address and the two password entries typed on the
// main window's account-creation page, shows the page's error text and field pictures, and
// reports three events through signal objects: the new account's credentials, a wish to sign in
// instead, and a cancel.
//
// Like the sign-in dialog its own window is never shown: the account-creation controller owns
// one, attaches the main window's pages (setPages) and connects the page's widgets to the slots.
//
// Password rule on the first entry (length L in UTF-16 units): L < 4 fails; L = 4 fails when all
// four characters equal the first; L > 4 passes. The entries match when the rule passes and the
// second equals the first exactly. Checks of onRegisterClicked, in order:
//   e-mail fails     "Please enter a valid email.", or with a failing rule "Invalid email and
//                    password length. Please try again.", or with a mismatch "Invalid email and
//                    password mismatch. Please try again."; all three fields cleared and red
//   L < 4            "Password must be at least four characters."
//   rule fails       "Invalid password. Please try again."
//   mismatch         "Passwords do not match. Please try again."
//                    (these three: both password fields cleared and red; the e-mail stays)
//   otherwise        registerRequested(e-mail as typed, SHA-1 digest of the password, display
//                    name: the translation of the empty text, "" without a translation)
// Pictures turn back only through onLoginClicked or the main window's reset of the pages when an
// account signs in or out, not on editing.
//
// GUI thread only; the signal objects call their handlers synchronously.
#include <QString>

#include <boost/signals2/signal.hpp>
#include <string>

#include "qvACCSubscriber.h"
#include "qvUIAccountDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qvUI {

class RegisterDialog : public AccountDialog {
    Q_OBJECT
public:
    using RegisterRequestedSignal = boost::signals2::signal<void(const qvACC::Subscriber&, const std::string&)>;

    explicit RegisterDialog(QWidget* parent = nullptr);
    ~RegisterDialog() override;

    RegisterRequestedSignal& registerRequestedSignal() { return m_registerRequested; }
    EventSignal& loginClickedSignal() { return m_loginClicked; }

    // The password rule (see above).
    static bool passwordRulePasses(const QString& password);

public slots:
    void onLoginClicked();
    void onRegisterClicked();

private:
    void buildForm();

    struct Form {
        QWidget* centralWidget = nullptr;
        QPushButton* m_closeMacButton = nullptr;
        QLineEdit* m_emailField = nullptr;
        QLineEdit* m_passwordField = nullptr;
        QPushButton* m_registerButton = nullptr;
        QPushButton* m_closeWinButton = nullptr;
        QPushButton* m_userTickButton = nullptr;
        QPushButton* m_pswTickButton = nullptr;
        QPushButton* m_loginButton = nullptr;
        QLineEdit* m_passwordConfirmField = nullptr;
        QPushButton* m_pswConfirmTickButton = nullptr;
        QLabel* m_termServicesLabel = nullptr;
        QLabel* m_spinner = nullptr;
        QLabel* m_switchLabel = nullptr;
    } m_form;
    RegisterRequestedSignal m_registerRequested;
    EventSignal m_loginClicked;
};

}  // namespace qvUI
