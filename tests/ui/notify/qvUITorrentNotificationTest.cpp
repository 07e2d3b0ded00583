// The torrent notice: flags to texts and height, the short form's 6 s timer, the full form staying
// (also after a short one), placement, the buttons and their widening to long translations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>

#include "qvTESTQt.h"
#include "qvUIFakeTimer.h"
#include "qvUITorrentNotification.h"

namespace {

using qvUI::TorrentNotification;

// No translator is installed here, so the notice shows these source texts.
const char* const kShortTitle = "Torrent Optimized Enabled";
const char* const kProtectTitle = "Protect yourself while torrenting";
const char* const kDisconnectedTitle = "Quenvar is disconnected";

class TorrentNotificationTest : public ::testing::Test {
protected:
    TorrentNotificationTest() {
        auto fake = std::make_unique<qvTEST::FakeOneShotTimer>();
        timer = fake.get();
        // A null parent and default flags. The fake timer lets tests read its interval and fire it
        // by hand.
        notice = std::make_unique<TorrentNotification>(nullptr, Qt::WindowFlags(), std::move(fake));
    }
    template <class T>
    T* child(const char* name) {
        return notice->findChild<T*>(name);
    }
    // The three flags are set before show, because show is where the notice picks its texts,
    // height and timer.
    void showWith(bool loggedIn, bool vpnDisconnected, bool torrentOptimized) {
        notice->setLoggedIn(loggedIn);
        notice->setVpnDisconnected(vpnDisconnected);
        notice->setTorrentOptimized(torrentOptimized);
        notice->show();
    }

    qvTEST::FakeOneShotTimer* timer;
    std::unique_ptr<TorrentNotification> notice;
};

// torrentOptimized alone picks the short, timed 118 px form, whatever the other flags say.
// Otherwise the disconnected texts need both loggedIn and vpnDisconnected; every other mix gives
// the protect texts. Both full forms are 167 px high and untimed.
TEST_F(TorrentNotificationTest, FlagsChooseTextsHeightAndTimer) {
    const struct {
        bool loggedIn, vpnDisconnected, torrentOptimized;
        const char* title;
        const char* descriptionStart;
        int height;
        bool timed;
    } cases[] = {
        {false, false, true, kShortTitle, "Quenvar has detected torrent activity", 118, true},
        {true, true, true, kShortTitle, "Quenvar has detected torrent activity", 118, true},
        {true, true, false, kDisconnectedTitle, "Torrent traffic is not supported on this plan.", 167, false},
        {true, false, false, kProtectTitle, "Your torrent traffic is exposed! Contact us", 167, false},
        {false, true, false, kProtectTitle, "Your torrent traffic is exposed! Contact us", 167, false},
        {false, false, false, kProtectTitle, "Your torrent traffic is exposed! Contact us", 167, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::to_string(c.loggedIn) + std::to_string(c.vpnDisconnected));
        showWith(c.loggedIn, c.vpnDisconnected, c.torrentOptimized);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(child<QLabel>("label_title")->text(), c.title);
        EXPECT_EQ(notice->windowTitle(), c.title);
        EXPECT_TRUE(child<QLabel>("label_description")->text().startsWith(c.descriptionStart));
        EXPECT_EQ(notice->height(), c.height);
        EXPECT_EQ(timer->isActive(), c.timed);
        // Each case starts from a hidden notice, so each show is a fresh display.
        notice->close();
    }
}

TEST_F(TorrentNotificationTest, ShortNoticeClosesAfterSixSeconds) {
    showWith(false, false, true);
    EXPECT_EQ(timer->interval, 6000);
    timer->fire();
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(TorrentNotificationTest, FullNoticeAfterAShortOneStaysUntilTheUserActs) {
    showWith(false, false, true);
    // A full notice shown while the short one's timer is running must stop that timer, so it is
    // never closed by it.
    showWith(true, true, false);  // within the short notice's 6 s
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(child<QLabel>("label_title")->text(), kDisconnectedTitle);
}

TEST_F(TorrentNotificationTest, PlacedByTheAvailableWidthAndHeight) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool torrentOptimized : {true, false}) {
        SCOPED_TRACE(torrentOptimized);
        showWith(false, false, torrentOptimized);
        EXPECT_EQ(notice->pos(),
                  QPoint(available.width() - notice->width() - 20, available.height() - notice->height()));
        // The mask leaves out the top 10 px, where the hidden top_arrow would go.
        EXPECT_EQ(notice->mask(), QRegion(0, 10, 466, notice->height() - 10));  // the pointer's band
    }
    EXPECT_EQ(notice->width(), 466);
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(child<QLabel>("top_arrow")->isHidden());
}

TEST_F(TorrentNotificationTest, ButtonsCloseAndLearnMoreSignals) {
    const struct {
        const char* button;
        int presses;
    } cases[] = {{"button_upgrade", 1}, {"button_dismiss", 0}, {"button_close", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        showWith(false, false, false);
        QSignalSpy pressed(notice.get(), &TorrentNotification::executionButtonPressed);
        child<QPushButton>(c.button)->click();
        EXPECT_FALSE(notice->isVisible());
        EXPECT_EQ(pressed.count(), c.presses);
    }
}

// Gives "DISMISS" and "LEARN MORE" long translations while installed.
class LongButtons : public QTranslator {
public:
    // Returning an empty string for any other text makes Qt fall back to the source text.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QString(context) != "qvUI::TorrentNotification") return QString();
        if (QString(source) == "DISMISS") return dismiss;
        if (QString(source) == "LEARN MORE") return learnMore;
        return QString();
    }
    bool isEmpty() const override { return false; }
    QString dismiss, learnMore;
};

TEST_F(TorrentNotificationTest, ButtonsWidenToLongTranslationsAndNeverShrink) {
    auto* upgrade = child<QPushButton>("button_upgrade");
    auto* dismiss = child<QPushButton>("button_dismiss");
    showWith(false, false, false);  // the English texts fit
    // The English layout: both buttons are 113 px wide with a 16 px gap (211 + 113 = 324, and 340
    // - 324 = 16).
    EXPECT_EQ(upgrade->geometry(), QRect(211, 128, 113, 29));
    EXPECT_EQ(dismiss->geometry(), QRect(340, 128, 113, 29));

    LongButtons translator;
    translator.dismiss = "DISMISS THIS NOTICE FOR NOW";
    translator.learnMore = "LEARN MORE ABOUT IT";
    QApplication::installTranslator(&translator);
    // Shown again while the translator is installed, so the buttons take the long texts and are
    // laid out again.
    showWith(false, false, false);
    QApplication::removeTranslator(&translator);

    const int dismissNeed = QFontMetrics(dismiss->font()).size(0, translator.dismiss).width();
    // A button needs its text width plus 10 px. shift is how far dismiss grows past 113. It moves
    // left by that much, so its right edge stays at 452.
    const int shift = dismissNeed + 10 - 113;
    EXPECT_EQ(dismiss->text(), translator.dismiss);
    EXPECT_EQ(dismiss->geometry(), QRect(340 - shift, 128, dismissNeed + 10, 29));
    const int upgradeNeed = QFontMetrics(upgrade->font()).size(0, translator.learnMore).width();
    // upgrade moves left by the same shift, then widens to fit its own text.
    EXPECT_EQ(upgrade->geometry().right(), 211 - shift + 113 - 1);  // the right edge stays
    EXPECT_EQ(upgrade->width(), upgradeNeed + 10);

    const QRect widened = dismiss->geometry();
    showWith(false, false, false);  // English again
    EXPECT_EQ(dismiss->text(), "DISMISS");
    // Back in English the text returns, but the widened geometry stays, so the buttons never
    // shrink.
    EXPECT_EQ(dismiss->geometry(), widened);
}

}  // namespace
