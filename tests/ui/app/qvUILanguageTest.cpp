// Translations: the main window form's texts are looked up under the context "qvUIMainMenu",
// the dialogs' forms under their own; a language is loaded from "<language>.qm" and Arabic
// turns the layout right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>

#include "qvTESTTempFolder.h"
#include "qvUIAboutDialog.h"
#include "qvUILanguage.h"
#include "qvUILoginDialog.h"
#include "qvUIRegisterDialog.h"
#include "ui_qvUIMainMenu.h"

namespace {

// The tests' own translations (tests/ui/translations, built with lrelease).
const QString kTestTranslations = QStringLiteral(QV_TEST_TRANSLATIONS "/");

// Each test builds the main window form on a plain widget. The destructor removes the translator
// and puts the layout back to left to right, so that an Arabic test does not leave the next test
// right to left.
class LanguageTest : public ::testing::Test {
protected:
    LanguageTest() { form.setupUi(&window); }
    ~LanguageTest() override {
        QCoreApplication::removeTranslator(&translator);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
    QWidget window;
    Ui_qvUIMainMenu form;
    QTranslator translator;
};

TEST_F(LanguageTest, FormTextsAreTranslatedUnderTheFormContextOnly) {
    // Loads test_german.qm from the tests' folder. retranslateUi is needed because setupUi set the
    // texts before the translator was installed.
    ASSERT_TRUE(qvUI::installLanguage(translator, "test_german", kTestTranslations));
    form.retranslateUi(&window);
    EXPECT_EQ(form.loginButton->text(), "ANMELDEN");
    EXPECT_EQ(form.login_signin_btn->text(), "ANMELDEN");
    EXPECT_EQ(form.email_edit->placeholderText(), "E-Mail-Adresse eingeben");
    EXPECT_EQ(form.bandwidth_upgrade_btn->text(), "JETZT UPGRADEN");
    EXPECT_EQ(form.upgrade_btn->text(), "JETZT UPGRADEN");
    EXPECT_EQ(form.free_reward_love_title->text(), "Teile die Liebe");
    // Sample texts are set once and never looked up.
    EXPECT_EQ(form.torrent_region_name->text(), "${TORRENT REGION NAME}");
    // Translated under another context only: the form keeps its source text.
    EXPECT_EQ(form.closeButton->text(), "CLOSE");
    // The German translation leaves the layout direction unchanged.
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);

    // Once the translator is removed, retranslating brings back the form's source texts.
    QCoreApplication::removeTranslator(&translator);
    form.retranslateUi(&window);
    EXPECT_EQ(form.loginButton->text(), "SIGN IN");
}

// The about, sign-in and account-creation dialogs' forms look their texts up under the
// contexts named after the forms.
TEST_F(LanguageTest, TheDialogFormsAreTranslatedUnderTheirOwnContexts) {
    ASSERT_TRUE(qvUI::installLanguage(translator, "test_german", kTestTranslations));
    qvUI::AboutDialog about;
    // These dialogs are built after the install, so their texts are translated as they are
    // constructed, with no retranslate call.
    EXPECT_EQ(about.windowTitle(), "Quenvar - Info");
    qvUI::LoginDialog login;
    EXPECT_EQ(login.findChild<QLineEdit*>("m_emailField")->placeholderText(), "E-Mail");
    EXPECT_EQ(login.findChild<QPushButton*>("m_connectButton")->text(), "Anmelden");
    qvUI::RegisterDialog account;
    EXPECT_EQ(account.findChild<QLineEdit*>("m_passwordField")->placeholderText(), "Passwort");
    EXPECT_EQ(account.findChild<QPushButton*>("m_registerButton")->text(), "Konto erstellen");
}

TEST_F(LanguageTest, ArabicLoadsAndTurnsTheLayoutRightToLeft) {
    ASSERT_TRUE(qvUI::installLanguage(translator, "test_arabic", kTestTranslations));
    // The same Arabic file, loaded under another name, does not change the direction.
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight) << "only the language named arabic turns it";
    QCoreApplication::removeTranslator(&translator);

    const qvTEST::TempFolder folder;
    const QString languages = QString::fromStdString(folder.path().string()) + "/";
    // Copying the file to arabic.qm in a temporary folder tests the name apart from the file's
    // content.
    ASSERT_TRUE(QFile::copy(kTestTranslations + "test_arabic.qm", languages + "arabic.qm"));
    ASSERT_TRUE(qvUI::installLanguage(translator, "arabic", languages));
    form.retranslateUi(&window);
    EXPECT_EQ(form.loginButton->text(), QString::fromUtf8("تسجيل الدخول"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // The form's page inherits the application's direction.
    EXPECT_EQ(form.loginPage->layoutDirection(), Qt::RightToLeft);
}

TEST_F(LanguageTest, ALanguageWithoutATranslationRunsUntranslated) {
    // There is no english.qm, so installLanguage returns false and the form keeps its source
    // texts, left to right.
    EXPECT_FALSE(qvUI::installLanguage(translator, "english"));
    form.retranslateUi(&window);
    EXPECT_EQ(form.loginButton->text(), "SIGN IN");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(LanguageTest, TheShippedTranslationsLoadFromTheResources) {
    // This test runs only when the client's resources are built in; otherwise it is skipped.
    if (!QFile::exists(":/arabic.qm")) GTEST_SKIP() << "the client's resources are not built into this tree";
    for (const char* language : {"arabic", "french", "german", "indonesian", "japanese", "polish", "portuguese",
                                 "russian", "spanish"}) {
        QTranslator shipped;
        EXPECT_TRUE(shipped.load(QString(":/") + language + ".qm")) << language;
    }
    // Called without a folder, installLanguage finds arabic here, where the resource exists, and
    // turns the layout right to left.
    ASSERT_TRUE(qvUI::installLanguage(translator, "arabic"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
}

TEST(StartupLanguage, QvLanguageInLowerCaseElseTheSystemLanguage) {
    // An upper-case QV_LANGUAGE comes back lower case. Without the variable, the system locale's
    // language name is used, also lower case.
    setenv("QV_LANGUAGE", "GERMAN", 1);
    EXPECT_EQ(qvUI::startupLanguage(), "german");
    unsetenv("QV_LANGUAGE");
    EXPECT_EQ(qvUI::startupLanguage(), QLocale::languageToString(QLocale::system().language()).toLower());
}

}  // namespace
