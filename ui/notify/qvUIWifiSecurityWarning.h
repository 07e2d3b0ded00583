#pragma once
// WifiSecurityWarning: a frameless window saying that the machine joined an unsecured Wi-Fi
// network, with "Encrypt", "Dismiss" and a "Remember my selection" check box.
//
//     Dismiss   checked: wifiWarningDismissed(); then hides
//     Encrypt   checked: wifiWarningEncrypt(); always wifiWarningTriggered(); then hides
//
// Only a fully checked box counts. The box keeps its state between showings. The application
// creates and connects one (no parent) for the whole run; the warning users see is the Wi-Fi
// security controller's own dialog. GUI thread only.
#include <QWidget>

namespace Ui {
class WifiSecurityWarning;
}

class WifiSecurityWarning : public QWidget {
    Q_OBJECT
public:
    explicit WifiSecurityWarning(QWidget* parent = nullptr);
    ~WifiSecurityWarning() override;

    Ui::WifiSecurityWarning* form() const { return ui; }

signals:
    void wifiWarningDismissed();
    void wifiWarningEncrypt();
    void wifiWarningTriggered();

private slots:
    // Connected by object name.
    void on_encryptButton_clicked();
    void on_dismissButton_clicked();

private:
    bool rememberChecked() const;

    Ui::WifiSecurityWarning* ui;
};
