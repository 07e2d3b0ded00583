// A connected client whose service stops, as a person sees it: the real application object with
// its real VPN connection controller, linked to the real QuenvarService (an installed copy,
// qvDMNTestService.h) that runs real OpenVPN against the test rig ("QV_SERVER" names the rig's
// server, and there is no web API), on a private X server with a real notification area
// (trayer). What the tray shows is read from the screen where the icon is docked.
//
// Its own process (the part qvUIApplicationServiceLossTest): the controller's discovery runs on
// the shared task pool, which the first application object a process destroys stops for good.
// Runs in a network namespace of its own, the rig's client host; needs root.
#include <gtest/gtest.h>
#include <signal.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvACCDevice.h"
#include "qvCORSha1.h"
#include "qvDMNTestService.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIRealClicks.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::SystemIconViewController;

const char kDeviceId[] = "service-loss-device-1";

// The colour that covers most of a picture (a tray picture's shield).
QRgb mainColour(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255) ++counts[picture.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            best = colour;
            most = count;
        }
    }
    return best;
}

// Which of the tray's pictures (connected, connecting, not connected) a grab of the screen shows:
// the one whose shield colour covers most of it, at least a tenth; empty when none does.
QString trayPictureIn(const QImage& shown) {
    if (shown.isNull()) return QString();
    QString found;
    int most = 0;
    for (const int state : {SystemIconViewController::kConnected, SystemIconViewController::kConnecting,
                            SystemIconViewController::kDisconnected}) {
        const QString path = SystemIconViewController::iconPath(state, false);
        const QRgb shield = mainColour(QIcon(path).pixmap(64, 64).toImage());
        int count = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb seen = shown.pixel(x, y);
                count += std::abs(qRed(seen) - qRed(shield)) + std::abs(qGreen(seen) - qGreen(shield)) +
                             std::abs(qBlue(seen) - qBlue(shield)) <=
                         48;
            }
        }
        if (count > most) {
            found = path;
            most = count;
        }
    }
    return most * 10 >= shown.width() * shown.height() ? found : QString();
}

QString trayPicture(int state) { return SystemIconViewController::iconPath(state, false); }

class ApplicationServiceLossTest : public qvUITest::ApplicationFixture {
protected:
    void SetUp() override {
        QV_REQUIRE_DESKTOP();
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_OPENVPN_RIG();
        qvTEST::OpenVPNRig::ServerSettings settings;
        settings.user = qvCOR::Sha1::hexDigest(kDeviceId);  // the user name the client sends
        rig = std::make_unique<qvTEST::OpenVPNRig>(settings);
        ASSERT_TRUE(rig->start()) << rig->error();
        // Nothing answers on 53/UDP, the first of the three endpoints: move on after 2 s.
        service = std::make_unique<qvDMNTest::InstalledService>(*rig, "server-poll-timeout 2\n");
        ASSERT_TRUE(service->start()) << service->error();
        server.set(rig->serverAddress());
        playController = false;  // the application's own VPN connection controller
        ApplicationFixture::SetUp();
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        service.reset();
        rig.reset();
    }

    // Links to the service as the client does once the network is there, and signs in with the
    // rig's account as this machine's device (the account list goes to the service).
    void signInThroughTheService() {
        app().ipcStarted = false;
        emit app().reachability.connectionAvailable();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().accountsRestored; }, 20000)) << service->log();
        app().account.setSubscriberID(qvACC::SubscriberID("alice@example.com"));
        const qvACC::Password password(rig->credentials().password);
        app().account.setDevice(qvACC::Device(qvACC::DeviceID(kDeviceId), password));
        if (app().logins.isLoggedOut()) emit app().accountsChanged();
        ASSERT_TRUE(app().logins.isSigningIn());
        emit app().loginController.successful();
        ASSERT_TRUE(app().logins.isLoggedIn());
    }

    std::string trace() const {
        std::string all;
        for (const qvTEST::LogRecord& record : log.records()) all += record.logger + " " + record.message + "\n";
        return all + service->log();
    }

    qvTEST::LogCapture log;
    std::unique_ptr<qvTEST::OpenVPNRig> rig;
    std::unique_ptr<qvDMNTest::InstalledService> service;
    qvTEST::ScopedEnvironment server{"QV_SERVER"};
    qvTEST::ScopedEnvironment api{"QV_API_HOST", "127.0.0.1:9"};  // no web API: QV_SERVER names the server
};

// Connected, the service is stopped as "systemctl stop" stops it. OpenVPN goes with it, and so
// must the protected look: while the "Quenvar error" box is up the screen shows the unprotected
// tray icon and the window "Not secure". The box tells a Linux user how to start the service
// (what else it says: qvUIApplicationServiceBoxTest.cpp).
TEST_F(ApplicationServiceLossTest, AStoppedServiceLeavesTheTrayIconUnprotectedWhileItsBoxIsUp) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    signInThroughTheService();
    app().startVPN();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().connections.isConnected(); }, 60000)) << trace();
    ASSERT_TRUE(area.waitForIcon());
    const QString protectedPicture = trayPicture(SystemIconViewController::kConnected);
    const QString unprotected = trayPicture(SystemIconViewController::kDisconnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayPictureIn(area.iconOnScreen()) == protectedPicture; }))
        << trayPictureIn(area.iconOnScreen()).toStdString();

    QString pictureWhileBoxUp;
    QString windowWhileBoxUp;
    whileBoxIsUp = [&] {
        (void)QTest::qWaitFor([&] { return trayPictureIn(area.iconOnScreen()) == unprotected; });
        pictureWhileBoxUp = trayPictureIn(area.iconOnScreen());
        windowWhileBoxUp = app().mainMenu.ui->connection_text_value->text();
    };
    service->process().signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 30000)) << trace();
    EXPECT_EQ(pictureWhileBoxUp.toStdString(), unprotected.toStdString());
    EXPECT_EQ(windowWhileBoxUp.toStdString(), "Not secure");
    EXPECT_TRUE(app().connections.isDisconnected()) << stateName();
    EXPECT_EQ(boxes, std::vector<std::string>({"Quenvar error"}));
    EXPECT_NE(boxTexts[0].find("\"sudo systemctl start QuenvarVPN\""), std::string::npos) << boxTexts[0];
    EXPECT_NE(boxTexts[0].find("\"sudo " QV_SERVICE_PROGRAM "\""), std::string::npos) << boxTexts[0];
    EXPECT_EQ(boxTexts[0].find("Administrative Tools"), std::string::npos) << boxTexts[0];
    EXPECT_TRUE(service->process().wait(std::chrono::seconds(30)));
    EXPECT_EQ(service->openVPNProcesses(), 0) << "the tunnel went with the service";
}

}  // namespace
