#pragma once
// Texts from the web API (plan names, the allowance unit, places and addresses, reward titles
// and descriptions, region names) are outside input: they never become markup. A label that
// shows such a text as its whole text shows it as plain text (showPlainText); where the text
// joins markup, or the label's own texts are rich, it is escaped first (escapedRichText, or
// QString::toHtmlEscaped for one line).
#include <QLabel>
#include <QString>

namespace qvUI {

// The label shows the text exactly as it is.
inline void showPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

// Rich text that reads as the text itself, its line breaks kept.
inline QString escapedRichText(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br/>"));
}

// A rich-text label shows the text as it is.
inline void showEscapedText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::RichText);
    label->setText(escapedRichText(text));
}

}  // namespace qvUI
