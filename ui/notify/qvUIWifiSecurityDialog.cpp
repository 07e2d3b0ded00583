/*
 * Builds the warning dialog in code: an icon beside the wrapped message, then the Remember box,
 * Encrypt and Dismiss. Both buttons end the dialog through the accept and reject overrides, which
 * fold the check box into the result code so one exec() return carries the whole answer.
 */
#include "qvUIWifiSecurityDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvUI {
namespace {
// The texts are translated in the controller's context: the dialog speaks for it.
constexpr char kContext[] = "qvUI::WifiSecurityController";
}  // namespace

WifiSecurityDialog::WifiSecurityDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      message_(new QLabel(this)),
      encrypt_(new QPushButton(this)),
      dismiss_(new QPushButton(this)),
      remember_(new QCheckBox(this)) {
    setObjectName("wifiSecurityDialog");
    setWindowTitle(QCoreApplication::translate(kContext, "Warning - Wi-Fi not secure"));
    setWindowIcon(QIcon(":/quenvar.ico"));
    message_->setObjectName("message");
    message_->setText(QCoreApplication::translate(kContext,
                                                  "You have connected to an unsecured Wi-Fi network. Your internet "
                                                  "browsing and personal information may be visible to others. "
                                                  "\n\nEnable Wi-Fi Security to automatically encrypt your data on "
                                                  "unsecured networks."));
    // Plain text, so a translation containing markup characters is shown as written.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setMinimumWidth(320);
    encrypt_->setObjectName("encryptButton");
    encrypt_->setText(QCoreApplication::translate(kContext, "Encrypt"));
    encrypt_->setDefault(true);
    dismiss_->setObjectName("dismissButton");
    dismiss_->setText(QCoreApplication::translate(kContext, "Dismiss"));
    // Without this, Dismiss would become the default while it has focus and Enter would press it
    // instead of Encrypt.
    dismiss_->setAutoDefault(false);
    remember_->setObjectName("rememberCheckbox");
    remember_->setText(QCoreApplication::translate(kContext, "Remember my selection"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/exclamation.png"));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QHBoxLayout;
    text->addWidget(icon);
    text->addSpacing(8);
    text->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remember_);
    buttons->addStretch();
    buttons->addWidget(encrypt_);
    buttons->addWidget(dismiss_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(text);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // SetFixedSize fixes the dialog at the layout's size hint, so it cannot be resized and grows
    // with longer translations.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(encrypt_, &QPushButton::clicked, this, &WifiSecurityDialog::accept);
    connect(dismiss_, &QPushButton::clicked, this, &WifiSecurityDialog::reject);
}

// Only a fully checked box counts; a partially checked one gives 0.
int WifiSecurityDialog::rememberBit() const { return remember_->checkState() == Qt::Checked ? kRemember : 0; }

void WifiSecurityDialog::accept() { done(kEncrypt | rememberBit()); }

// QDialog routes Esc and the close box here too, so they carry the Remember bit: 0, or 2 when
// checked.
void WifiSecurityDialog::reject() { done(rememberBit()); }

}  // namespace qvUI
