// The gallery's picture of a link the desktop cannot open (no xdg-open here): the short message
// at the upgrade button clicked, over the main window, as the screen shows it. Run with the
// gallery (its filter "Gallery*.*"), into the same folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <cstdlib>

#include "qvACCVPNAccount.h"
#include "qvTESTEnvironment.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvUIExternalLinks.h"
#include "qvUIGallerySupport.h"
#include "qvUIInAppNotifyController.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUIGallery::galleryFolder;

QWidget* shownMessage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "qtooltip_label" && widget->isVisible()) return widget;
    }
    return nullptr;
}

TEST(GalleryLinks, TheMessageWhereALinkCannotBeOpened) {
    QV_REQUIRE_X_SERVER();  // the message is a tooltip: the picture is the screen's
    const auto windowPictures = qvUIGallery::prepareMainWindowPictures();
    qvTEST::TempFolder empty;
    qvTEST::ScopedEnvironment path("PATH", empty.path().string());  // no opener at all
    qvUI::installLinkOpener();

    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::MainMenu window(session, nullptr, &account, nullptr);
    qvUI::InAppNotifyController strip(&window);
    window.ui->stackedWidget->setCurrentWidget(window.ui->menuPage);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.ui->plan_menus->setCurrentWidget(window.ui->free_plans);
    window.bandwidthWarning(false);
    window.ui->free_stackedWidget->setCurrentWidget(window.ui->free_bandwidth_warning_page);
    QApplication::processEvents();

    const QUrl page("https://accounts.quenvar.invalid/upgrade?token=gallery");
    qvUI::openExternal(page, window.ui->bandwidth_upgrade_btn);
    ASSERT_TRUE(QTest::qWaitFor([] { return shownMessage() != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownMessage()));
    QApplication::processEvents();
    const QString file = galleryFolder() + "/link-not-opened-on-screen.png";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file)) << file.toStdString();

    QToolTip::hideText();
    QObject* recorder = qvTEST::makeUrlRecorder();  // the test program's recording again
    recorder->setParent(qApp);
    for (const char* scheme : {"http", "https", "file", "mailto"}) {
        QDesktopServices::setUrlHandler(scheme, recorder, "open");
    }
}

}  // namespace
