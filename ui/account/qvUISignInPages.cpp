#include "qvUISignInPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

namespace qvUI {

namespace {
template <class T>
T* find(QWidget* window, const char* name) {
    return window == nullptr ? nullptr : window->findChild<T*>(QLatin1String(name));
}
}  // namespace

SignInPages SignInPages::of(QWidget* window) {
    SignInPages pages;
    pages.window = window;
    pages.stack = find<QStackedWidget>(window, "stackedWidget");
    pages.email = find<QLineEdit>(window, "email_edit");
    pages.password = find<QLineEdit>(window, "password_edit");
    pages.emailImage = find<QLabel>(window, "email_image");
    pages.passwordImage = find<QLabel>(window, "password_image");
    pages.signIn = find<QPushButton>(window, "login_signin_btn");
    pages.signUp = find<QPushButton>(window, "signup_btn");
    pages.forgot = find<QPushButton>(window, "forgot_btn");
    pages.loginStatus = find<QLabel>(window, "login_status");
    pages.signUpLabel = find<QLabel>(window, "login_signup_label");
    pages.registerEmail = find<QLineEdit>(window, "register_email_edit");
    pages.registerPassword1 = find<QLineEdit>(window, "register_password1_edit");
    pages.registerPassword2 = find<QLineEdit>(window, "register_password2_edit");
    pages.registerEmailImage = find<QLabel>(window, "register_email_image");
    pages.registerPassword1Image = find<QLabel>(window, "register_password1_image");
    pages.registerPassword2Image = find<QLabel>(window, "register_password2_image");
    pages.registerSignUp = find<QPushButton>(window, "register_signup_btn");
    pages.registerSignIn = find<QPushButton>(window, "register_signin_btn");
    pages.registerStatus = find<QLabel>(window, "register_status");
    return pages;
}

bool SignInPages::complete() const {
    const void* all[] = {window, stack, email, password, emailImage, passwordImage, signIn, signUp, forgot,
                         loginStatus, signUpLabel, registerEmail, registerPassword1, registerPassword2,
                         registerEmailImage, registerPassword1Image, registerPassword2Image, registerSignUp,
                         registerSignIn, registerStatus};
    for (const void* widget : all) {
        if (widget == nullptr) return false;
    }
    return true;
}

void SignInPages::showPage(const char* pageName) const {
    if (QWidget* page = find<QWidget>(stack, pageName)) stack->setCurrentWidget(page);
}

bool SignInPages::isShowing(const char* pageName) const {
    return stack != nullptr && stack->currentWidget() != nullptr &&
           stack->currentWidget()->objectName() == QLatin1String(pageName);
}

void SignInPages::setPicture(QLabel* label, const QString& resource) const {
    if (label != nullptr) label->setPixmap(QPixmap(resource));
}

void refreshAccountViews(QWidget* window) {
    if (window == nullptr) return;
    QMetaObject::invokeMethod(window, "updateUsageGraph");
    QMetaObject::invokeMethod(window, "updateRewards");
}

}  // namespace qvUI
