#pragma once
// qvUI::LoginDialog: checks the e-mail address and password typed on the main window's sign-in
// page, shows the page's error text and field pictures, and reports three events through signal
// objects: credentials to sign in with, a wish to create an account instead, and a cancel.
//
// Its own window is never shown in this client: the sign-in controller owns one dialog for the
// life of the application, attaches the main window's pages (setPages) and connects the page's
// widgets to the slots, which then read and write that page. The dialog still builds a form of
// its own at construction. Until a window is attached no slot runs and setEmail does nothing.
//
// Checks of onConnectClicked, in order (E: the e-mail rule on the text as typed; P: password
// length in UTF-16 units):
//   E fails and P < 4   "Invalid email and password. Please try again." (or "Please enter an
//                       email address." for an empty e-mail); both fields cleared, both red
//   E fails             "Invalid email. Please try again."; e-mail cleared and red
//   P < 4               "This password is too short" (P > 0) or "Password is required.";
//                       password cleared and red
//   otherwise           loginRequested(trimmed e-mail, SHA-1 digest of the password)
// A red picture turns back on the next edit of its field. The typed password is never kept.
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

class LoginDialog : public AccountDialog {
    Q_OBJECT
public:
    using LoginRequestedSignal = boost::signals2::signal<void(const qvACC::Subscriber&)>;

    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    LoginRequestedSignal& loginRequestedSignal() { return m_loginRequested; }
    EventSignal& registerClickedSignal() { return m_registerClicked; }

    // Puts a stored address (UTF-8) into the page and moves the focus to the password; nothing
    // for an empty address or without a window.
    void setEmail(const std::string& email);
    // Disables and hides the sign-up button and empties the sign-up line.
    void hideSignUpLink();

public slots:
    void onConnectClicked();
    void onRegisterClicked();
    void onEmailTextChanged(const QString& text);
    void onPasswordTextChanged(const QString& text);

private:
    void buildForm();

    struct Form {
        QWidget* centralWidget = nullptr;
        QPushButton* m_closeMacButton = nullptr;
        QLineEdit* m_emailField = nullptr;
        QLineEdit* m_passwordField = nullptr;
        QPushButton* m_connectButton = nullptr;
        QPushButton* m_closeWinButton = nullptr;
        QPushButton* m_userTickButton = nullptr;
        QPushButton* m_pswTickButton = nullptr;
        QLabel* m_forgetPswInfoLabel = nullptr;
        QPushButton* m_registerButton = nullptr;
        QLabel* m_spinner = nullptr;
        QLabel* m_switchLabel = nullptr;
    } m_form;
    LoginRequestedSignal m_loginRequested;
    EventSignal m_registerClicked;
};

}  // namespace qvUI
