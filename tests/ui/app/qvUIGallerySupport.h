#pragma once
// What the gallery's pictures share (qvUIGallery*.cpp, run under Xvfb): where they go, how a
// page is brought forward and how a window's picture is taken. GUI thread only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStackedWidget>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include "qvAIAppInfo.h"
#include "qvTESTEnvironment.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace qvUIGallery {

// $QV_GALLERY_DIR, else <build>/gallery.
inline QString galleryFolder() {
    const char* folder = std::getenv("QV_GALLERY_DIR");
    return folder != nullptr ? QString(folder) : QString::fromStdString(qvTEST::binaryDir() + "/gallery");
}

// What a picture of the main window needs first: the gallery's folder, the client's identity with
// the build tree as its resource folder (the map's tile databases are there), and no onboarding
// site. The onboarding address is given back when the returned object goes.
[[nodiscard]] inline qvTEST::ScopedEnvironment prepareMainWindowPictures() {
    QDir().mkpath(galleryFolder());
    static qvAI::AppInfo info("client", "QuenvarVPN", "3.13.41");
    info.setPath(qvAI::kApplicationResourcePath, qvTEST::binaryDir());
    qvAI::AppInfo::setInstance(&info);
    return qvTEST::ScopedEnvironment("QV_ONBOARDING_URL", "about:blank");
}

// The window on the free plan's pages with the tab bar above them, shown once the web API's
// stand-in has given it `count` rewards.
inline void showFreePlanRewards(qvUI::MainMenu& window, std::size_t count) {
    window.ui->stackedWidget->setCurrentWidget(window.ui->menuPage);
    window.ui->plan_menus->setCurrentWidget(window.ui->free_plans);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.bandwidthWarning(true);  // the normal layout: the tab bar above the pages
    window.updateRewards();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.session().state().rewards.rewards().size() == count; }, 20000));
}

// Makes the page current in every stack between it and the window.
inline void showPage(QWidget* page) {
    for (QWidget* child = page; child->parentWidget() != nullptr; child = child->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
}

// Shows a window, waits for it, and saves its picture as <file>.png; with `screen`, also the whole
// screen as <file>-on-screen.png (what a desktop without a compositor shows).
inline void saveShownWindow(QWidget* window, const QString& file, bool screen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    const QString path = galleryFolder() + "/" + file + ".png";
    EXPECT_TRUE(qvTEST::saveWidgetPicture(window, path)) << path.toStdString();
    if (!screen) return;
    const QString screenPath = galleryFolder() + "/" + file + "-on-screen.png";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenPath)) << screenPath.toStdString();
}

}  // namespace qvUIGallery
