#pragma once
// What the tests of the sign-in and account-creation pages share: a window holding the main
// window's form (the pages the dialogs and controllers work on), picture checks and the
// password digest the pages must send.
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

#include "qvTESTEventually.h"
#include "qvUISettle.h"

#include "qvUINotificationWidget.h"
#include "qvUISignInPages.h"
#include "ui_qvUIMainMenu.h"

namespace qvTEST {

// A plain widget with the main window's form: what the account flows need of the window.
class AccountPagesWindow {
public:
    AccountPagesWindow() { form.setupUi(&window); }

    qvUI::SignInPages pages() { return qvUI::SignInPages::of(&window, form); }
    QString currentPage() const { return form.stackedWidget->currentWidget()->objectName(); }

    QWidget window;
    Ui_qvUIMainMenu form;
};

// True when the label shows the picture of that resource.
inline bool shows(const QLabel* label, const char* resource) {
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !shown.isNull() && shown.toImage() == QPixmap(QLatin1String(resource)).toImage();
}

// The digest a page sends for a typed password: SHA-1, 40 upper-case hex digits.
inline std::string digestOf(const QString& typed) {
    return QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper().toStdString();
}

// The texts of the pop-ups on screen.
inline QStringList popUpTexts() {
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (dynamic_cast<qvUI::NotificationWidget::Impl*>(window) == nullptr || !window->isVisible()) continue;
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts << label->text();
        }
    }
    return texts;
}

}  // namespace qvTEST
