/*
 * Builds the window from its form, fixes it at the form's size and leaves a title bar with only a
 * close button; the owner wires continueButton().
 */
#include "qvUIWifiSecurityOnboarding.h"

#include "ui_qvUIWifiSecurityOnboarding.h"

namespace qvUI {

WifiSecurityOnboarding::WifiSecurityOnboarding(QWidget* parent)
    : QWidget(parent), ui(new Ui::WifiSecurityOnboarding) {
    ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
}

WifiSecurityOnboarding::~WifiSecurityOnboarding() { delete ui; }

QPushButton* WifiSecurityOnboarding::continueButton() const { return ui->wifiOnboarding_button; }

}  // namespace qvUI
