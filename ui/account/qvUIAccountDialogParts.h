#pragma once
// The pieces of the sign-in and account-creation dialogs' own forms (built at construction, never
// shown in this client: the dialogs work on the main window's pages) and the e-mail rule of both
// pages. GUI thread only.
#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qvUI {
namespace AccountDialogParts {

inline constexpr int kFormWidth = 318;
inline constexpr int kFormHeight = 415;
// The shortest password both pages accept (UTF-16 code units).
inline constexpr int kMinimumPassword = 4;

// The e-mail rule of both pages: not empty and the whole text matches ".+@.+\..+" (as typed).
bool isValidEmail(const QString& text);

// The dialog's fixed 318 x 415 frame: object name (only when it has none), title, and the
// central widget with the forms' style sheet; `linkButton` is the transparent switch button.
QWidget* buildFrame(QDialog* dialog, const char* objectName, const QString& title, const char* linkButton);
QPushButton* button(QWidget* parent, const char* name, const QRect& geometry);
QLineEdit* field(QWidget* parent, const char* name, const QRect& geometry, const QString& placeholder,
                 bool password);
QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& richText);
// The spinner place of both forms (32 x 32 up to 60 x 60).
QLabel* spinner(QWidget* parent, const QRect& geometry);


}  // namespace AccountDialogParts
}  // namespace qvUI
