#pragma once
// qvUI::WifiSecurityDialog: the modal warning the Wi-Fi security controller shows when the
// machine joins an unsecured Wi-Fi network. Its texts are the controller's (translation context
// "qvUI::WifiSecurityController"); its result carries the answer in two bits:
//
//     bit 0  encrypt     "Encrypt" (also Enter)                      1, or 3 with Remember
//     bit 1  remember    "Dismiss", Esc or the close box              0, or 2 with Remember
//     kClosedByProgram   ended by the controller, not by the user    -2
//
// Made, run (exec) and destroyed by the controller on the GUI thread.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qvUI {

class WifiSecurityDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEncrypt = 1;
    static constexpr int kRemember = 2;
    static constexpr int kClosedByProgram = -2;

    explicit WifiSecurityDialog(QWidget* parent = nullptr);

    // Encrypt, with the Remember bit from the check box.
    void accept() override;
    // Dismiss, with the Remember bit from the check box.
    void reject() override;

    QPushButton* encryptButton() const { return encrypt_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QCheckBox* rememberCheckbox() const { return remember_; }

private:
    int rememberBit() const;

    QLabel* message_;
    QPushButton* encrypt_;
    QPushButton* dismiss_;
    QCheckBox* remember_;
};

}  // namespace qvUI
