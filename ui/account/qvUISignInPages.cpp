/*
 * Copies widget pointers out of the generated main-window form into SignInPages and provides
 * helpers that tolerate nulls. of fills each member from its form counterpart one to one. complete
 * is true only when all 24 pointers are set, which the flows check before touching the page.
 * showPage, isShowing and setPicture ignore null arguments, so callers may use them on partial
 * pages.
 */
#include "qvUISignInPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include "ui_qvUIMainMenu.h"

namespace qvUI {

SignInPages SignInPages::of(QWidget* window, const Ui_qvUIMainMenu& form) {
    SignInPages pages;
    // The form is not read at all without a window, so every member stays null.
    if (window == nullptr) return pages;
    pages.window = window;
    pages.stack = form.stackedWidget;
    pages.loginPage = form.loginPage;
    pages.registerPage = form.registerPage;
    pages.menuPage = form.menuPage;
    pages.wifiSecurityPage = form.wifiSecurityPage;
    pages.email = form.email_edit;
    pages.password = form.password_edit;
    pages.emailImage = form.email_image;
    pages.passwordImage = form.password_image;
    pages.signIn = form.login_signin_btn;
    pages.signUp = form.signup_btn;
    pages.forgot = form.forgot_btn;
    pages.loginStatus = form.login_status;
    pages.signUpLabel = form.login_signup_label;
    pages.registerEmail = form.register_email_edit;
    pages.registerPassword1 = form.register_password1_edit;
    pages.registerPassword2 = form.register_password2_edit;
    pages.registerEmailImage = form.register_email_image;
    pages.registerPassword1Image = form.register_password1_image;
    pages.registerPassword2Image = form.register_password2_image;
    pages.registerSignUp = form.register_signup_btn;
    pages.registerSignIn = form.register_signin_btn;
    pages.registerStatus = form.register_status;
    return pages;
}

bool SignInPages::complete() const {
    // Cast to const void* so pointers of different widget types can be checked in one loop; a new
    // member must be added here too.
    const void* all[] = {window, stack, loginPage, registerPage, menuPage, wifiSecurityPage, email, password,
                         emailImage, passwordImage, signIn, signUp, forgot, loginStatus, signUpLabel, registerEmail,
                         registerPassword1, registerPassword2, registerEmailImage, registerPassword1Image,
                         registerPassword2Image, registerSignUp, registerSignIn, registerStatus};
    for (const void* widget : all) {
        if (widget == nullptr) return false;
    }
    return true;
}

void SignInPages::showPage(QWidget* page) const {
    // Does nothing when the page is not in the stack's hands, i.e. stack or page is null.
    if (stack != nullptr && page != nullptr) stack->setCurrentWidget(page);
}

bool SignInPages::isShowing(const QWidget* page) const {
    // A null stack or page gives false, never a crash.
    return stack != nullptr && page != nullptr && stack->currentWidget() == page;
}

void SignInPages::setPicture(QLabel* label, const QString& resource) const {
    // A resource that fails to load gives a null pixmap, which empties the label.
    if (label != nullptr) label->setPixmap(QPixmap(resource));
}

}  // namespace qvUI
