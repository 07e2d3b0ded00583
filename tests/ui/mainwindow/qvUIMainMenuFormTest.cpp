// The main window form Ui_qvUIMainMenu against its description (the table generated from the
// same source as the Designer form): every object with its class, parent and geometry, the
// stacking of each page, the stacks' pages and current pages, texts, tab order, start-up state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include <vector>

#include "qvTESTQt.h"
#include "ui_qvUIMainMenu.h"

namespace {

struct FormObject {
    const char* name;
    const char* className;
    const char* parent;
    bool placed;
    int x, y, width, height;
};
struct FormStacking {
    const char* parent;
    std::vector<const char*> bottomToTop;
};
struct FormStack {
    const char* name;
    std::vector<const char*> pages;
    int current;
};
struct FormText {
    const char* name;
    const char* property;
    const char* text;
    bool translated;
};

#include "qvUIMainMenuFormTable.inc"

class MainMenuFormTest : public ::testing::Test {
protected:
    MainMenuFormTest() { form.setupUi(&window); }

    QObject* object(const char* name) {
        if (window.objectName() == name) return &window;
        return window.findChild<QObject*>(name);
    }
    // The nearest ancestor named by the form (not Qt's own parts such as a scroll area's viewport).
    static QString namedParent(QObject* object) {
        QObject* parent = object->parent();
        while (parent != nullptr && (parent->objectName().isEmpty() || parent->objectName().startsWith("qt_"))) {
            parent = parent->parent();
        }
        return parent != nullptr ? parent->objectName() : QString();
    }

    QWidget window;
    Ui_qvUIMainMenu form;
};

TEST_F(MainMenuFormTest, EveryObjectExistsOnceWithItsClassParentAndGeometry) {
    for (const FormObject& o : kFormObjects) {
        SCOPED_TRACE(o.name);
        ASSERT_EQ(window.findChildren<QObject*>(o.name).size(), 1);
        QObject* found = object(o.name);
        EXPECT_STREQ(found->metaObject()->className(), o.className);
        EXPECT_EQ(namedParent(found), o.parent);
        if (o.placed) {
            EXPECT_EQ(qobject_cast<QWidget*>(found)->geometry(), QRect(o.x, o.y, o.width, o.height));
        }
    }
    EXPECT_EQ(window.size(), QSize(346, 479));
    EXPECT_EQ(window.windowTitle(), "Quenvar VPN");
}

TEST_F(MainMenuFormTest, ChildrenAreStackedBottomToTopAsDescribed) {
    for (const FormStacking& s : kFormStacking) {
        SCOPED_TRACE(s.parent);
        QStringList expected;
        for (const char* name : s.bottomToTop) expected << name;
        QStringList actual;
        for (QObject* child : object(s.parent)->children()) {
            if (child->isWidgetType() && expected.contains(child->objectName())) actual << child->objectName();
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(MainMenuFormTest, StacksHoldTheirPagesInOrderWithTheDescribedPageCurrent) {
    for (const FormStack& s : kFormStacks) {
        SCOPED_TRACE(s.name);
        auto* stack = window.findChild<QStackedWidget*>(s.name);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->count(), static_cast<int>(s.pages.size()));
        for (int i = 0; i < stack->count(); ++i) EXPECT_EQ(stack->widget(i)->objectName(), s.pages[i]);
        EXPECT_EQ(stack->currentIndex(), s.current);
    }
    EXPECT_EQ(form.stackedWidget->currentWidget(), form.connectingToAPIProxy);
}

TEST_F(MainMenuFormTest, TextsAreTheSourceTextsWithoutATranslation) {
    for (const FormText& t : kFormTexts) {
        SCOPED_TRACE(std::string(t.name) + "." + t.property);
        EXPECT_EQ(object(t.name)->property(t.property).toString(), QString::fromUtf8(t.text));
    }
}

// Below the main stack every text is drawn in its Open Sans, also on pages the stack adopts after
// their children were built and under parents with style sheets; a style-sheet font keeps the
// family and sets the size (and weight).
TEST_F(MainMenuFormTest, PagesDrawTheirTextsInOpenSans) {
    for (QWidget* widget : form.stackedWidget->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget) &&
            !qobject_cast<QLineEdit*>(widget)) {
            continue;
        }
        widget->ensurePolished();
        if (widget->font().family() == "Lucida Sans") continue;  // the switch's own family, named by the form
        EXPECT_EQ(QFontInfo(widget->font()).family(), "Open Sans") << widget->objectName().toStdString();
    }
    form.encryption_title->ensurePolished();  // "font: bold 13px;"
    EXPECT_EQ(form.encryption_title->font().pixelSize(), 13);
    EXPECT_TRUE(form.encryption_title->font().bold());
    form.welcomePage->ensurePolished();
    EXPECT_EQ(form.welcomePage->font().pointSize(), 14) << "the main stack's size where no sheet sets one";
}

TEST_F(MainMenuFormTest, TabOrderFollowsTheDescribedChain) {
    // The chain also passes widgets that take no focus; the described ones come in this order.
    QStringList expected;
    for (const char* name : kFormTabOrder) expected << name;
    QStringList seen;
    QWidget* widget = qobject_cast<QWidget*>(object(kFormTabOrder[0]));
    for (int steps = window.findChildren<QWidget*>().size(); steps > 0 && seen.size() < expected.size(); --steps) {
        if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName())) {
            seen << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(MainMenuFormTest, StartUpStateOfButtonsAndFields) {
    EXPECT_FALSE(form.settings->isDefault());
    EXPECT_TRUE(form.login_signin_btn->isDefault());
    EXPECT_TRUE(form.register_signup_btn->isDefault());
    EXPECT_TRUE(form.login_status->text().isEmpty());
    EXPECT_TRUE(form.register_status->text().isEmpty());
    for (QLineEdit* edit : {form.password_edit, form.register_password1_edit, form.register_password2_edit}) {
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << edit->objectName().toStdString();
    }
    EXPECT_EQ(form.email_edit->echoMode(), QLineEdit::Normal);
}

TEST_F(MainMenuFormTest, StartUpStateOfThePlanAndRewardPages) {
    EXPECT_TRUE(form.torrent_button_exit_region->isDefault());
    EXPECT_EQ(form.free_reward_list->currentRow(), -1);
    // The scrolled reward pages scroll their picture and text only, as tall as the text needs;
    // their buttons stay below the area.
    for (QScrollArea* area : {form.free_reward_love_scrollArea, form.free_reward_email_scrollArea,
                              form.free_reward_add_device_v3_scrollArea}) {
        EXPECT_TRUE(area->widgetResizable()) << area->objectName().toStdString();
        EXPECT_EQ(area->widget()->minimumHeight(), 0) << area->objectName().toStdString();
        EXPECT_TRUE(area->widget()->findChildren<QPushButton*>().isEmpty()) << area->objectName().toStdString();
    }
}

// Makes the page current in every stack between it and the window.
void showPage(QWidget* page) {
    for (QWidget* child = page; child->parentWidget() != nullptr; child = child->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
}

TEST_F(MainMenuFormTest, OverlayAndBackButtonsLieAboveWhatTheyCover) {
    std::vector<std::pair<QString, QString>> pairs = {
        {"signup_btn", "login_signup_label"},
        {"register_signin_btn", "register_signin_label"},
        {"register_terms_btn", "register_terms_label"},
        {"thirdparty_pushbutton", "thirdparty_label"},
        {"map_page_adtracker_upgrade", "ad_tracker_text"},
        {"notification_button", "notification_details_text"},
        {"free_reward_update_confirm_return", "free_reward_update_email_confirm_title"},
    };
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        const QString title = name.left(name.size() - 7) + "_title";
        if (name.endsWith("_return") && window.findChild<QWidget*>(title) != nullptr) pairs.emplace_back(name, title);
    }
    ASSERT_EQ(pairs.size(), 7u + 10u) << "every detail page with a title";
    // Pages get their size from their stack's layout, which lays them out once the window shows.
    window.show();
    for (const auto& [buttonName, coveredName] : pairs) {
        SCOPED_TRACE(buttonName.toStdString());
        auto* button = window.findChild<QWidget*>(buttonName);
        auto* covered = window.findChild<QWidget*>(coveredName);
        ASSERT_TRUE(button != nullptr && covered != nullptr);
        ASSERT_EQ(button->parentWidget(), covered->parentWidget());
        const QObjectList& siblings = button->parentWidget()->children();
        EXPECT_GT(siblings.indexOf(button), siblings.indexOf(covered));
        // Where they overlap, a click reaches the button (most back buttons only touch their title).
        showPage(button->parentWidget());
        const QRect shared = button->geometry() & covered->geometry();
        if (!shared.isEmpty()) {
            EXPECT_EQ(button->parentWidget()->childAt(shared.center()), button);
        }
    }
}

TEST_F(MainMenuFormTest, ActionButtonsTurnGreyWhenDisabled) {
    for (QPushButton* button : {form.free_reward_send_sms_send, form.free_reward_update_email_ok,
                                form.free_reward_share_facebook_post}) {
        SCOPED_TRACE(button->objectName().toStdString());
        showPage(button->parentWidget());
        button->setEnabled(true);
        const QImage enabled = button->grab().toImage();
        button->setEnabled(false);
        const QImage disabled = button->grab().toImage();
        const QPoint background(8, button->height() / 2);
        EXPECT_EQ(QColor(enabled.pixel(background)), QColor("#37b2ea"));
        EXPECT_EQ(QColor(disabled.pixel(background)), QColor("#C0C0C0"));
    }
}

TEST(MainMenuFormName, AFormWidgetKeepsItsNameAndAnUnnamedOneIsNamedAfterTheForm) {
    QWidget named;
    named.setObjectName("mainWindow");
    Ui_qvUIMainMenu first;
    first.setupUi(&named);
    EXPECT_EQ(named.objectName(), "mainWindow");
    QWidget unnamed;
    Ui_qvUIMainMenu second;
    second.setupUi(&unnamed);
    EXPECT_EQ(unnamed.objectName(), "qvUIMainMenu");
}

TEST_F(MainMenuFormTest, RetranslatingAgainKeepsTheTreeAndSetsEmptyTextsAgain) {
    const int objects = window.findChildren<QObject*>().size();
    form.login_status->setText("Wrong password");
    form.signup_btn->setText("stray");
    form.retranslateUi(&window);
    EXPECT_EQ(window.findChildren<QObject*>().size(), objects);
    EXPECT_TRUE(form.login_status->text().isEmpty());
    EXPECT_TRUE(form.signup_btn->text().isEmpty());
}

}  // namespace
