#pragma once
// The client's language at start-up: which translation to load and how to install it.
//
//     QTranslator translator;
//     qvUI::installLanguage(translator, qvUI::startupLanguage());
//
// The translations are the resources ":/<language>.qm" ("arabic", "french", "german",
// "indonesian", "japanese", "polish", "portuguese", "russian", "spanish"). A language without a
// translation runs untranslated. Arabic turns the application's layout right to left.
// GUI thread only; logs on "quenvar_tavlo", the logger of the client's main.
#include <QString>
#include <QTranslator>

namespace qvUI {

// "QV_LANGUAGE" when set, else the English name of the system locale's language; lower case.
QString startupLanguage();

// Loads "<folder><language>.qm" into the translator and installs it on the application
// whether or not the load succeeded (a failed load leaves the texts untranslated); for
// "arabic" the layout direction becomes right to left. Returns the load result.
bool installLanguage(QTranslator& translator, const QString& language, const QString& folder = ":/");

}  // namespace qvUI
