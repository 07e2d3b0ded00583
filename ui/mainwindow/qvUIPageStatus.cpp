#include "qvUIPageStatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include "qvAPIRequest.h"
#include "qvUIAccountMessages.h"
#include "qvUIFontFit.h"
#include "qvUIMainMenu.h"
#include "qvUIWindowTasks.h"

namespace qvUI {

const char kButtonNormalStyle[] =
    "QPushButton{ background-color: #37b2ea; color: rgb(255, 255, 255); border-radius: 6px; font-size: 13px; }"
    "QPushButton:pressed{ background-color: #2C8EBB; color: rgb(255, 255, 255); border-radius: 6px; font-size: 13px; }";
const char kButtonBusyStyle[] =
    "QPushButton{ background-color: #FFFFFF; color: #37b2ea; border-radius: 6px; font-size: 13px; }"
    "QPushButton:pressed{ background-color: #2C8EBB; color: rgb(255, 255, 255); border-radius: 6px; font-size: 13px; }";

namespace {
const int kButtonResetMs = 3000;
}  // namespace

PageStatus::PageStatus(MainMenu& window, QTimer& buttonResetTimer, WindowTasks& tasks)
    : m_window(window), m_buttonResetTimer(buttonResetTimer), m_tasks(tasks) {}

bool PageStatus::requestFailed(int networkCode, const qvAPI::Request& request, QString* message) {
    const bool failed =
        m_window.checkForRequestErrors(networkCode, request) || request.statusCode() != qvAPI::kStatusSuccess;
    if (failed) *message = AccountMessages::errorMessage(request, AccountMessages::Flavour::SignIn);
    return failed;
}

// The message, on the line below the lead that says what failed when there is one (a paragraph
// of its own after it when the message is the one with a link). On a scrolled page that shows,
// the line is scrolled into view now; out of sight, when the page next shows.
void PageStatus::showRequestError(QLabel* status, const QString& error, QScrollArea* area, const QString& lead) {
    QString text = AccountMessages::richText(error);
    if (!lead.isEmpty()) {
        const bool link = text == error;  // kept as it is: not plain text
        text = link ? AccountMessages::richText(lead) + text : AccountMessages::richText(lead + "\n" + error);
    }
    status->setTextFormat(Qt::RichText);
    status->setText(text);
    if (area == nullptr) return;
    if (status->isVisible()) {
        scrollIntoView(area, status);
    } else {
        m_unseen[area] = status;
    }
}

// A page also shows for a moment while a tab brings its stack forward and then turns the stack to
// another page: the line counts as seen only when it still shows once the click that showed it
// has been handled.
void PageStatus::showUnseenMessage(QWidget* contents) {
    for (const auto& unseen : m_unseen) {
        if (unseen.first->widget() != contents) continue;
        QScrollArea* area = unseen.first;
        m_tasks.post([this, area] {
            const auto still = m_unseen.find(area);
            if (still == m_unseen.end() || !still->second->isVisible()) return;
            if (!still->second->text().isEmpty()) scrollIntoView(area, still->second);
            m_unseen.erase(still);
        });
        return;
    }
}

// The status line grows the scrolled contents it is part of: the contents take their new height
// now (the scroll area would size them on a later turn of the event loop), so that the line is
// scrolled into view where it lies then, not where it lay empty.
void PageStatus::scrollIntoView(QScrollArea* area, QWidget* line) {
    if (QLayout* layout = area->widget()->layout()) layout->activate();
    QEvent contentsChanged(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &contentsChanged);
    area->ensureWidgetVisible(line);
}

void PageStatus::holdButtonUntilReset(QPushButton* button, const QString& text) {
    showButtonBusy(button, text);
    startButtonResetTimer();
}

void PageStatus::showButtonBusy(QPushButton* button, const QString& text) {
    button->setText(text);
    keepFocusOnPage(button);
    button->setEnabled(false);
    button->setStyleSheet(kButtonBusyStyle);
}

void PageStatus::restoreButton(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setEnabled(true);
    button->setStyleSheet(kButtonNormalStyle);
    scaleStyleSheetFont(button, buttonFitFactor(button));
}

void PageStatus::startButtonResetTimer() {
    m_buttonResetTimer.setSingleShot(true);
    m_buttonResetTimer.start(kButtonResetMs);
}

// Left to Qt, the focus would go to the next widget in the window's tab order, perhaps a button of
// another page, which the next Space would click.
void PageStatus::keepFocusOnPage(QWidget* widget) {
    if (widget->window()->focusWidget() != widget) return;
    QWidget* page = widget->parentWidget();
    while (page != nullptr && qobject_cast<QStackedWidget*>(page->parentWidget()) == nullptr) page = page->parentWidget();
    (page != nullptr ? page : widget->window())->setFocus(Qt::OtherFocusReason);
}

}  // namespace qvUI
