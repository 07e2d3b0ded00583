#pragma once
// qvUI::WifiSecurityOnboarding: the large fixed window (800 x 600, a title bar with only a close
// button) that introduces Wi-Fi security to a user without a saved account. Its "Continue"
// button (form()->wifiOnboarding_button) is connected by the owner: it hides this window and
// opens the main window's onboarding. Owned by the application object (no parent) for the whole
// run; GUI thread only.
#include <QWidget>

class QPushButton;

namespace Ui {
class WifiSecurityOnboarding;
}

namespace qvUI {

class WifiSecurityOnboarding : public QWidget {
    Q_OBJECT
public:
    explicit WifiSecurityOnboarding(QWidget* parent = nullptr);
    ~WifiSecurityOnboarding() override;

    Ui::WifiSecurityOnboarding* form() const { return ui; }
    // "Continue".
    QPushButton* continueButton() const;

private:
    Ui::WifiSecurityOnboarding* ui;
};

}  // namespace qvUI
