// The fading dialog base, with the animation clock driven by the test (no real waiting): shown
// flag rules, the pending action at the end of a fade-out, a fade-in dropping it, exec's result.
#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QTimer>

#include "qvTESTQt.h"
#include "qvUIAnimatedDialog.h"

namespace {

// Qt's animation clock, advanced by the test.
class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }
    void step(qint64 ms) {
        // Animations start a few queued calls later (animation timer, then the clock).
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        now_ += ms;
        advance();
    }
    qint64 elapsed() const override { return now_; }

private:
    qint64 now_ = 0;
};

class AnimatedDialogTest : public ::testing::Test {
protected:
    ManualAnimationClock clock;
    qvUI::AnimatedDialog dialog;
};

TEST_F(AnimatedDialogTest, ShowFadesInOnceAndHideFadesOutThenHides) {
    dialog.showAnimated();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 0.0);
    clock.step(400);
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 1.0);

    dialog.setWindowOpacity(0.5);
    dialog.showAnimated();  // already shown: nothing
    clock.step(400);
    EXPECT_NEAR(dialog.windowOpacity(), 0.5, 0.01);

    dialog.hideAnimated();
    EXPECT_TRUE(dialog.isVisible());
    clock.step(400);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(AnimatedDialogTest, HideOnADialogNotShownThroughShowAnimatedDoesNothing) {
    dialog.show();
    dialog.hideAnimated();
    clock.step(400);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 1.0);
}

TEST_F(AnimatedDialogTest, AcceptHappensWhenTheFadeOutEnds) {
    dialog.show();
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&accepted] { accepted = true; });
    dialog.acceptAnimated();
    EXPECT_FALSE(accepted);
    clock.step(360);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(AnimatedDialogTest, AFadeInDuringAFadeOutDropsThePendingAction) {
    dialog.show();
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&accepted] { accepted = true; });
    dialog.acceptAnimated();
    clock.step(100);
    dialog.showAnimated();
    clock.step(400);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 1.0);
}

TEST_F(AnimatedDialogTest, ExecReturnsTheResultGivenToDoneAnimated) {
    QTimer::singleShot(0, &dialog, [this] { dialog.doneAnimated(7); });
    // The clock moves on each pass of the dialog's own loop; a fade that never ends fails, never hangs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        clock.step(50);
        if (++ticks > 40) dialog.done(-1);
    });
    ticker.start(1);
    EXPECT_EQ(dialog.execAnimated(), 7);
}

}  // namespace
