// The gallery: renders every page of the client's windows to a PNG under a real X server, so
// people can look at the user interface (CI keeps the pictures as test output). Pictures go to
// $QV_GALLERY_DIR, else <build>/gallery; each is named after the page it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "qvTESTEnvironment.h"
#include "qvTESTQt.h"
#include "ui_qvUIMainMenu.h"

namespace {

QString galleryFolder() {
    const char* folder = std::getenv("QV_GALLERY_DIR");
    return folder != nullptr ? QString(folder) : QString::fromStdString(qvTEST::binaryDir() + "/gallery");
}

// Makes the page current in every stack between it and the window.
void showPage(QWidget* page) {
    for (QWidget* child = page; child->parentWidget() != nullptr; child = child->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
}

struct Picture {
    const char* file;
    const char* page;  // the page to show
};

// The main window's pages: one picture each (nested pages make their stacks current).
const Picture kMainWindowPictures[] = {
    {"main-welcome", "welcomePage"},
    {"main-sign-in", "loginPage"},
    {"main-create-account", "registerPage"},
    {"main-about", "aboutPage"},
    {"main-no-internet", "noInternetPage"},
    {"main-hotspot", "hotspotPage"},
    {"main-proxy-sign-in", "waitingForProxyAuthPage"},
    {"main-connecting", "connectingToAPIProxy"},
    {"main-wifi-security", "wifiSecurityPage"},
    {"main-wifi-security-1", "wifiSecurityPage1"},
};

TEST(Gallery, MainWindowPages) {
    QDir().mkpath(galleryFolder());
    for (const Picture& picture : kMainWindowPictures) {
        SCOPED_TRACE(picture.file);
        QWidget window;
        // The frameless main window is a panel on the desktop; the gallery shows it on white.
        window.setAttribute(Qt::WA_StyledBackground);
        Ui_qvUIMainMenu form;
        form.setupUi(&window);
        QWidget* page = window.findChild<QWidget*>(picture.page);
        ASSERT_NE(page, nullptr);
        showPage(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QString file = galleryFolder() + "/" + picture.file + ".png";
        EXPECT_TRUE(qvTEST::saveWidgetPicture(&window, file)) << file.toStdString();
    }
}

}  // namespace
