// The main window's page backgrounds are decoded when their label is first painted: none when the
// form is built, each one before its first paint (a grab of its page), the same picture the form
// names, and labels not painted keep waiting.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "qvTESTQt.h"
#include "qvUIDeferredPictures.h"
#include "ui_qvUIMainMenu.h"

namespace {

class DeferredPicturesTest : public ::testing::Test {
protected:
    DeferredPicturesTest() {
        form.setupUi(&window);
        watched = qvUI::DeferredPictures::install(&window);
    }
    static bool waiting(const QLabel* label) { return label->property(qvUI::DeferredPictures::kProperty).isValid(); }

    QWidget window;
    Ui_qvUIMainMenu form;
    int watched = 0;
};

TEST_F(DeferredPicturesTest, BackgroundsWaitUntilTheirLabelIsPainted) {
    // The five notice-page backgrounds, the plan pages' and the torrent page's.
    EXPECT_GE(watched, 10);
    const struct {
        QLabel* label;
        const char* picture;
    } cases[] = {
        {form.connect_to_api_proxy_background, ":/common/offline_tavlo@2x.png"},
        {form.no_internet_background_image_2, ":/offline-tavlo.png"},
        {form.to_label_background, ":/torrentstate-bg.png"},
        {form.free_reward_page_background_image, ":/background-tavlo.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_TRUE(waiting(c.label));
        EXPECT_TRUE(c.label->pixmap(Qt::ReturnByValue).isNull());
    }
    form.connectingToAPIProxy->grab();
    EXPECT_FALSE(waiting(form.connect_to_api_proxy_background));
    ASSERT_FALSE(form.connect_to_api_proxy_background->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(form.connect_to_api_proxy_background->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(":/common/offline_tavlo@2x.png").toImage());
    // Labels on pages not painted still wait.
    EXPECT_TRUE(waiting(form.no_internet_background_image_2));
    EXPECT_TRUE(waiting(form.to_label_background));
    // A picture once set stays (the next paint changes nothing).
    form.connectingToAPIProxy->grab();
    EXPECT_EQ(form.connect_to_api_proxy_background->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap(":/common/offline_tavlo@2x.png").toImage());
}

}  // namespace
