#pragma once
// qvUI::SignInPages: the widgets of the main window's sign-in and account-creation pages that
// the account dialogs and controllers read and change, found by object name in the window
// (any widget that holds the main window's form). A missing widget is a null pointer, and
// `complete` tells whether every one was found.
//
// Also the few things the account flows ask of the main window itself, in one place:
// the window as a widget, its onboarding-pending flag, and the refresh of its account views.
// GUI thread only.
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace qvUI {

class MainMenu;

struct SignInPages {
    static SignInPages of(QWidget* window);

    bool complete() const;
    // Switches the main stack to the page of that object name.
    void showPage(const char* pageName) const;
    bool isShowing(const char* pageName) const;
    void setPicture(QLabel* label, const QString& resource) const;

    QWidget* window = nullptr;
    QStackedWidget* stack = nullptr;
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

// The page and picture names the flows use.
namespace SignInPage {
inline constexpr char kLogin[] = "loginPage";
inline constexpr char kRegister[] = "registerPage";
inline constexpr char kMenu[] = "menuPage";
inline constexpr char kWifiSecurity[] = "wifiSecurityPage";
inline constexpr char kEmailBlue[] = ":/email-blue.png";
inline constexpr char kEmailRed[] = ":/email-red.png";
inline constexpr char kLockBlue[] = ":/blue-lock.png";
inline constexpr char kLockRed[] = ":/red-lock.png";
}  // namespace SignInPage

// What the account flows use of the main window object itself.
QWidget* windowWidget(MainMenu& window);
void setOnboardingPending(MainMenu& window, bool pending);
// Starts the refresh of the usage graph and of the rewards.
void refreshAccountViews(QWidget* window);

}  // namespace qvUI
