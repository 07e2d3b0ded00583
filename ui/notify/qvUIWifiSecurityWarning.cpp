/*
 * Builds the frameless warning from its form, centres it, and on each button reports the choice by
 * signals and then hides; the check box decides whether the choice signal is sent.
 */
#include "qvUIWifiSecurityWarning.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui_qvUIWifiSecurityWarning.h"

WifiSecurityWarning::WifiSecurityWarning(QWidget* parent) : QWidget(parent), ui(new Ui::WifiSecurityWarning) {
    ui->setupUi(this);
    setFixedSize(size());
    // setWindowFlags replaces all flags, so the window has no title bar or close box.
    setWindowFlags(Qt::FramelessWindowHint);
    // Centred on the whole desktop (all screens together), halves rounded toward zero.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

WifiSecurityWarning::~WifiSecurityWarning() { delete ui; }

bool WifiSecurityWarning::rememberChecked() const { return ui->rememberCheckbox->checkState() == Qt::Checked; }

void WifiSecurityWarning::on_dismissButton_clicked() {
    if (rememberChecked()) emit wifiWarningDismissed();
    hide();
}

void WifiSecurityWarning::on_encryptButton_clicked() {
    if (rememberChecked()) emit wifiWarningEncrypt();
    emit wifiWarningTriggered();
    hide();
}
