// The gallery's pictures of the region menu (the tray's "Select a region" and the window's region
// button share it), its list from the web API's stand-in, the program's one (qvTEST::WebAPITest):
// with regions, without a list (loading, could not be loaded), and at the screen's edge. Run with
// the gallery (its filter "Gallery*.*"), into the same folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "qvACCDevice.h"
#include "qvACCVPNAccount.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIAccountSession.h"
#include "qvUIGallerySupport.h"
#include "qvUINotificationManager.h"
#include "qvUIRegionController.h"

namespace {

using qvUIGallery::galleryFolder;

// The region menu of a device's controller, once its first region list request has ended.
class GalleryRegions : public qvTEST::WebAPITest {
protected:
    QMenu* menuAfterTheFirstList(const std::string& regionCode) {
        QDir().mkpath(galleryFolder());
        account.setSubscriberID(qvACC::SubscriberID("jane@example.com"));
        account.setDevice(qvACC::Device(qvACC::DeviceID("gallery"), qvACC::Password("pw")));
        account.setRegionCountryCode(qvACC::RegionCountryCode(regionCode));
        session.begin(account);  // signed in: the menu checks the region the account chose
        regions = std::make_unique<qvUI::RegionController>(account, session, &notifications, nullptr, nullptr, nullptr);
        regions->setupMenu();
        complete = std::make_unique<QSignalSpy>(regions.get(), &qvUI::RegionController::setRegionListComplete);
        regions->performGeoListRequest();
        EXPECT_TRUE(complete->wait(10000));
        return regions->regionMenu();
    }
    static void save(QMenu* menu, const char* file) {
        QApplication::processEvents();
        const QString path = galleryFolder() + "/" + file + ".png";
        EXPECT_TRUE(qvTEST::saveWidgetPicture(menu, path)) << path.toStdString();
    }

    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::NotificationManager notifications;
    std::unique_ptr<qvUI::RegionController> regions;
    std::unique_ptr<QSignalSpy> complete;  // the controller's setRegionListComplete
};

// The region menu as the tray menu opens it, after a region list from the web API's stand-in.
TEST_F(GalleryRegions, RegionMenu) {
    server->setReply(qvTEST::kGeoListPath, qvTEST::jsonReply(qvTEST::geoListReply(
        {{"US", "United States"}, {"ZZ", "Torrent Optimized"}, {"DE", "Germany"}, {"GB", "United Kingdom"},
         {"FR", "France"}, {"NL", "Netherlands"}, {"JP", "Japan"}})));
    QMenu* menu = menuAfterTheFirstList("DE");
    menu->popup(QPoint(300, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    save(menu, "region-menu");
    menu->hide();
}

// The region menu as the next account meets it: the first chose Japan and signed out; the next,
// which never chose a region, has the automatic one checked.
TEST_F(GalleryRegions, RegionMenuOfTheNextAccount) {
    server->setReply(qvTEST::kGeoListPath, qvTEST::jsonReply(qvTEST::geoListReply(
        {{"US", "United States"}, {"DE", "Germany"}, {"FR", "France"}, {"JP", "Japan"}})));
    QMenu* menu = menuAfterTheFirstList("JP");
    session.end();
    qvACC::VPN::Account next;
    next.setSubscriberID(qvACC::SubscriberID("joe@example.com"));
    session.begin(next);
    menu->popup(QPoint(300, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    save(menu, "region-menu-next-account");
    menu->hide();
}

// The region menu without a list: the list asked for again as the menu opens, then its failure.
TEST_F(GalleryRegions, RegionMenuWithoutAList) {
    qvTEST::HttpReply failing = qvTEST::jsonReply(R"({"return_code": {"5": "Temporarily unavailable"}})");
    server->setReply(qvTEST::kGeoListPath, failing);
    QMenu* menu = menuAfterTheFirstList("");
    failing.action = qvTEST::HttpReply::Action::Hold;
    server->setReply(qvTEST::kGeoListPath, failing);
    menu->popup(QPoint(300, 120));  // asks again
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    save(menu, "region-menu-loading");
    server->releaseStalled();
    ASSERT_TRUE(complete->wait(10000));
    save(menu, "region-menu-not-loaded");
    menu->hide();
}

// The same menu opened near the screen's right edge, as the window's region button opens it
// with the window at its place: it says the list is loading, then, wider, that it could not be
// loaded, and stands within the screen once it does (the whole screen's picture).
TEST_F(GalleryRegions, RegionMenuWithoutAListAtTheScreensEdge) {
    qvTEST::HttpReply failing = qvTEST::jsonReply(R"({"return_code": {"5": "Temporarily unavailable"}})");
    server->setReply(qvTEST::kGeoListPath, failing);
    QMenu* menu = menuAfterTheFirstList("");
    server->setReply(qvTEST::kGeoListPath, qvTEST::held(failing));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    menu->popup(QPoint(screen.right() - 250, 120));  // asks again
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    server->releaseStalled();
    ASSERT_TRUE(complete->wait(10000));
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(menu->geometry()));
    const QString path = galleryFolder() + "/region-menu-not-loaded-at-the-screens-edge-on-screen.png";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
    menu->hide();
}


}  // namespace
