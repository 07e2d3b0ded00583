// The gallery's pictures of what the client tells a user who did not expect it: the sign-in page
// after the server ended the session (the server's message, and ours when it gave none) with its
// "Signed Out" pop-up, and the pop-up of a link that could not be opened while no window showed.
// Run with the gallery (its filter "Gallery*.*"), into the same folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <memory>

#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvTESTQt.h"
#include "qvUIAccountFlow.h"
#include "qvUIDeferredPictures.h"
#include "qvUIGallerySupport.h"
#include "qvUILoginController.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUISignInPages.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUIGallery::galleryFolder;
using qvUIGallery::saveShownWindow;

// The pop-up on screen (null while none is).
QWidget* shownPopup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (dynamic_cast<qvUI::NotificationWidget::Impl*>(window) != nullptr && window->isVisible()) return window;
    }
    return nullptr;
}

// A signed-in account whose session the server ended: the sign-out's notice on the sign-in page
// the sign-out leaves (the window shown), and as the pop-up of a window that was hidden.
TEST(GalleryMessages, TheSignInPageAfterTheServerEndedTheSession) {
    QDir().mkpath(galleryFolder());
    const struct {
        const char* file;
        const char* message;  // the web API's
    } looks[] = {
        {"sign-in-session-ended", "Session expired"},
        {"sign-in-session-ended-no-message", ""},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.file);
        qvACC::VPN::AccountsContainer accounts;
        auto account = std::make_shared<qvACC::VPN::Account>();
        account->setSubscriberID(qvACC::SubscriberID("jane@example.com"));
        accounts.setLatestLoggedIn(account);  // the token already cleared by the sign-out
        qvUI::NotificationManager notifications;
        qvUI::LoginController controller(&accounts, &notifications, nullptr);
        controller.onAccountsChanged();
        QWidget window;
        window.setAttribute(Qt::WA_StyledBackground);
        Ui_qvUIMainMenu form;
        form.setupUi(&window);
        qvUI::DeferredPictures::install(&window);  // as the main window does
        controller.start(qvUI::SignInPages::of(&window, form));

        controller.logout(QString::fromUtf8(look.message));  // the window hidden: the pop-up too
        ASSERT_TRUE(QTest::qWaitFor([] { return shownPopup() != nullptr; }));
        if (*look.message != '\0') saveShownWindow(shownPopup(), "popup-signed-out", true);
        notifications.cancelAll();
        controller.login();  // the sign-in page the sign-out brings up
        saveShownWindow(&window, look.file, false);
    }
}

// A link of the tray menu that cannot be opened while the window is hidden, in the pop-ups'
// place at the bottom right of the screen.
TEST(GalleryMessages, ThePopUpOfALinkThatCannotBeOpened) {
    QDir().mkpath(galleryFolder());
    qvUI::NotificationManager notifications;
    qvUI::AccountFlow::popUp(&notifications, QCoreApplication::translate("qvUI::Application::Impl", "Link not opened"),
                             QCoreApplication::translate("qvUI::ExternalLinks", "No web browser was found to open this page."),
                             false);
    ASSERT_TRUE(QTest::qWaitFor([] { return shownPopup() != nullptr; }));
    saveShownWindow(shownPopup(), "popup-link-not-opened", true);
    notifications.cancelAll();
}

}  // namespace
