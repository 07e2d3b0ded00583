// The two Wi-Fi security windows: the warning's buttons and check box, and the onboarding window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include "qvUIWifiSecurityOnboarding.h"
#include "qvUIWifiSecurityWarning.h"
#include "ui_qvUIWifiSecurityOnboarding.h"
#include "ui_qvUIWifiSecurityWarning.h"

namespace {

TEST(WifiSecurityWarning, ButtonsEmitByTheCheckBox) {
    const struct {
        const char* name;
        Qt::CheckState box;
        bool encrypt;
        QStringList expected;
    } cases[] = {
        {"Dismiss, box clear: nothing", Qt::Unchecked, false, {}},
        {"Dismiss, box checked", Qt::Checked, false, {"dismissed"}},
        {"Dismiss, box partly checked counts as clear", Qt::PartiallyChecked, false, {}},
        {"Encrypt, box clear", Qt::Unchecked, true, {"triggered"}},
        {"Encrypt, box checked: remember first", Qt::Checked, true, {"encrypt", "triggered"}},
        {"Encrypt, box partly checked", Qt::PartiallyChecked, true, {"triggered"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WifiSecurityWarning warning;
        QStringList seen;
        QObject::connect(&warning, &WifiSecurityWarning::wifiWarningDismissed, [&] { seen << "dismissed"; });
        QObject::connect(&warning, &WifiSecurityWarning::wifiWarningEncrypt, [&] { seen << "encrypt"; });
        QObject::connect(&warning, &WifiSecurityWarning::wifiWarningTriggered, [&] { seen << "triggered"; });
        warning.show();
        warning.form()->rememberCheckbox->setTristate(true);
        warning.form()->rememberCheckbox->setCheckState(c.box);
        (c.encrypt ? warning.form()->encryptButton : warning.form()->dismissButton)->click();
        EXPECT_EQ(seen, c.expected);
        EXPECT_FALSE(warning.isVisible());
        EXPECT_EQ(warning.form()->rememberCheckbox->checkState(), c.box);  // kept for the next showing
    }
}

TEST(WifiSecurityWarning, AFixedFramelessWindowCentredOnTheDesktop) {
    WifiSecurityWarning warning;
    EXPECT_EQ(warning.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    EXPECT_EQ(warning.minimumSize(), QSize(350, 250));
    EXPECT_EQ(warning.maximumSize(), QSize(350, 250));
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(warning.pos(), QPoint((desktop.width() - 350) / 2, (desktop.height() - 250) / 2));
    EXPECT_EQ(warning.windowTitle(), "Warning - Wi-Fi not secure");
    EXPECT_TRUE(warning.form()->label_2->text().startsWith("Quenvar has detected you have connected"));
    EXPECT_FALSE(warning.form()->label->pixmap(Qt::ReturnByValue).isNull());
}

TEST(WifiSecurityOnboarding, AFixedWindowWithOnlyACloseButton) {
    qvUI::WifiSecurityOnboarding onboarding;
    const Qt::WindowFlags hints = onboarding.windowFlags() & ~Qt::WindowType_Mask;
    // Qt adds the title bar and its menu that carry the close button; no other button.
    EXPECT_EQ(hints & (Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
              Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    EXPECT_FALSE(hints & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(onboarding.minimumSize(), QSize(800, 600));
    EXPECT_EQ(onboarding.maximumSize(), QSize(800, 600));
    EXPECT_EQ(onboarding.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(onboarding.windowTitle(), "Quenvar Wi-Fi Security");
    EXPECT_EQ(onboarding.palette().color(QPalette::Active, QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(onboarding.continueButton()->text(), "Continue");
    EXPECT_FALSE(onboarding.form()->QuenvarLogo->pixmap(Qt::ReturnByValue).isNull());

    // The owner's wiring: Continue hides the window.
    QObject::connect(onboarding.continueButton(), &QPushButton::clicked, &onboarding, &QWidget::hide);
    onboarding.show();
    onboarding.continueButton()->click();
    EXPECT_FALSE(onboarding.isVisible());
}

}  // namespace
