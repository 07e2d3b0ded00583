/*
 * Builds the account forms' widgets: buildFrame sizes and styles the dialog and returns a central
 * widget, and the button, field, label and spinner helpers each create one named, positioned child
 * of a given parent, leaving ownership to Qt's parent tree; isValidEmail is the address check both
 * pages share.
 */
#include "qvUIAccountDialogParts.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>

namespace qvUI {
namespace AccountDialogParts {

namespace {
// The forms' style sheet; %1 is the transparent, borderless switch button.
const char kStyleSheet[] =
    "QWidget#centralWidget { background-image: url(:/desktop-background-login.png); background-repeat: no-repeat; }\n"
    "#m_closeWinButton, #m_closeMacButton { background-image: url(:/desktop-close-btn.png); border: none;"
    " background-repeat: no-repeat; margin: 0px; padding: 0px; font-size: 14pt; color: white; }\n"
    "#%1 { background: transparent; border: none; margin: 0px; padding: 0px; }\n"
    "* { font-family: Verdana; }\n"
    "QLabel { font-size: 10pt; color: white; }\n"
    "QPushButton { font-size: 15px; margin: 0px; padding: 0px; color: white; }\n"
    "QLineEdit { border: 1px solid gray; background: white; border-radius: 3px; font-size: 12px; padding: 10px;"
    " color: rgb(84, 84, 84); }";
}  // namespace

bool isValidEmail(const QString& text) {
    static const QRegExp rule(QStringLiteral(".+@.+\\..+"), Qt::CaseSensitive, QRegExp::RegExp);
    return !text.isEmpty() && rule.exactMatch(text);
}

QWidget* buildFrame(QDialog* dialog, const char* objectName, const QString& title, const char* linkButton) {
    // A name set before the call wins; the default applies only to unnamed dialogs.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QLatin1String(objectName));
    dialog->resize(kFormWidth, kFormHeight);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clears the dialog's own sheet; the forms' styling goes on the central widget so it cascades
    // only to that widget and its children.
    dialog->setStyleSheet(QString());
    dialog->setWindowTitle(title);
    auto* central = new QWidget(dialog);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setGeometry(0, 0, kFormWidth, kFormHeight);
    central->setFont(QFont(QStringLiteral("Verdana")));
    // arg replaces %1 with the switch button's object name, giving that selector the transparent,
    // borderless rule; for example a linkButton of "m_link" yields "#m_link { background:
    // transparent; ...".
    central->setStyleSheet(QString::fromLatin1(kStyleSheet).arg(QLatin1String(linkButton)));
    return central;
}

QPushButton* button(QWidget* parent, const char* name, const QRect& geometry) {
    auto* made = new QPushButton(parent);
    made->setObjectName(QLatin1String(name));
    made->setGeometry(geometry);
    return made;
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& geometry, const QString& placeholder,
                 bool password) {
    auto* made = new QLineEdit(parent);
    made->setObjectName(QLatin1String(name));
    made->setGeometry(geometry);
    made->setPlaceholderText(placeholder);
    // Password fields echo masked characters; all others echo normally.
    if (password) made->setEchoMode(QLineEdit::Password);
    return made;
}

QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& richText) {
    auto* made = new QLabel(parent);
    made->setObjectName(QLatin1String(name));
    made->setGeometry(geometry);
    made->setTextFormat(Qt::RichText);
    made->setText(richText);
    made->setStyleSheet(QStringLiteral("font-size: 11px;"));
    return made;
}

QLabel* spinner(QWidget* parent, const QRect& geometry) {
    auto* made = new QLabel(parent);
    made->setObjectName(QStringLiteral("m_spinner"));
    made->setGeometry(geometry);
    made->setMinimumSize(32, 32);
    made->setMaximumSize(60, 60);
    return made;
}

}  // namespace AccountDialogParts
}  // namespace qvUI
