#pragma once
// qvUI::SignInPages: the widgets of the main window's sign-in and account-creation pages that
// the account dialogs and controllers read and change, taken from the window's generated form
// (its Ui_qvUIMainMenu members), so that a widget renamed or dropped in the form is a compile
// error here and not a null pointer at run time. Made empty (every member null, `complete`
// false) when no window is attached.
//
// Also the few things the account flows ask of the main window object itself, in one place:
// its pages, its onboarding-pending flag, and the refresh of its account views.
// GUI thread only.
#include <QString>

#include "qvUISignInPictures.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class Ui_qvUIMainMenu;

namespace qvUI {

class MainMenu;

struct SignInPages {
    // The pages of `window`, a widget holding the main window's form (set up on it).
    static SignInPages of(QWidget* window, const Ui_qvUIMainMenu& form);
    // The pages of the main window itself.
    static SignInPages of(MainMenu& window);

    bool complete() const;
    // Switches the main stack to that page (one of the page members below).
    void showPage(QWidget* page) const;
    bool isShowing(const QWidget* page) const;
    void setPicture(QLabel* label, const QString& resource) const;

    QWidget* window = nullptr;
    QStackedWidget* stack = nullptr;
    // The main stack's pages the flows switch between.
    QWidget* loginPage = nullptr;
    QWidget* registerPage = nullptr;
    QWidget* menuPage = nullptr;
    QWidget* wifiSecurityPage = nullptr;
    // Sign-in page.
    QLineEdit* email = nullptr;
    QLineEdit* password = nullptr;
    QLabel* emailImage = nullptr;
    QLabel* passwordImage = nullptr;
    QPushButton* signIn = nullptr;
    QPushButton* signUp = nullptr;
    QPushButton* forgot = nullptr;
    QLabel* loginStatus = nullptr;
    QLabel* signUpLabel = nullptr;
    // Account-creation page.
    QLineEdit* registerEmail = nullptr;
    QLineEdit* registerPassword1 = nullptr;
    QLineEdit* registerPassword2 = nullptr;
    QLabel* registerEmailImage = nullptr;
    QLabel* registerPassword1Image = nullptr;
    QLabel* registerPassword2Image = nullptr;
    QPushButton* registerSignUp = nullptr;
    QPushButton* registerSignIn = nullptr;
    QLabel* registerStatus = nullptr;
};

// What the account flows change on the main window object itself.
// A sign-in or account creation succeeded: the window is onboarded for this run.
void clearOnboardingPending(MainMenu& window);
// Starts the refresh of the usage graph and of the rewards.
void refreshAccountViews(MainMenu& window);

}  // namespace qvUI
