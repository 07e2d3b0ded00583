// The Qt test harness itself: links are recorded instead of opened, modal dialogs are closed,
// and Qt's own HTTPS reaches the web-API stand-in.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "qvTESTHttpStandIn.h"
#include "qvTESTQt.h"

namespace {

TEST(QtHarness, OpenedLinksAreRecordedNotOpened) {
    // The record is kept across tests, so it is emptied before counting.
    qvTEST::clearOpenedUrls();
    // openUrl still reports success, so code that checks its result behaves as it would with a
    // real browser.
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl("https://accounts.quenvar.invalid/account")));
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl::fromLocalFile("/opt/quenvar/thirdparty.html")));
    // Web links and local files are recorded alike, in the order they were opened.
    ASSERT_EQ(qvTEST::openedUrls().size(), 2);
    EXPECT_EQ(qvTEST::openedUrls()[0].host(), "accounts.quenvar.invalid");
    EXPECT_EQ(qvTEST::openedUrls()[1].toLocalFile(), "/opt/quenvar/thirdparty.html");
}

TEST(QtHarness, ModalDialogsAreClosedAndRecorded) {
    // While the closer lives, any modal box that opens is closed, so the blocking call below
    // returns without a user.
    qvTEST::ModalDialogCloser closer;
    const int answer = QMessageBox::critical(nullptr, "Quenvar VPN", "The service must be running.");
    // A box closed this way does not answer Ok.
    EXPECT_NE(answer, QMessageBox::Ok);
    ASSERT_EQ(closer.closed().size(), 1);
    // Each closed dialog is recorded as its class, title and text joined by ": ".
    EXPECT_EQ(closer.closed()[0], "QMessageBox: Quenvar VPN: The service must be running.");
}

TEST(QtHarness, QtReachesTheHttpsStandIn) {
    qvTEST::HttpStandIn server;
    qvTEST::HttpReply reply;
    reply.body = R"({"return_code": {"0": "OK"}})";
    server.setReply("/v4/ping", reply);
    qvTEST::trustInQt(server);

    QNetworkAccessManager manager;
    QNetworkReply* answer = manager.get(QNetworkRequest(QUrl(QString::fromStdString(server.httpsUrl("/v4/ping")))));
    QEventLoop loop;
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If finished never comes, the ten-second timer ends the loop. The test then fails at
    // isFinished instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(answer->isFinished());
    EXPECT_EQ(answer->error(), QNetworkReply::NoError) << answer->errorString().toStdString();
    EXPECT_EQ(answer->readAll().toStdString(), reply.body);
    EXPECT_EQ(server.requests("https").size(), 1u);
    answer->deleteLater();
}

}  // namespace
