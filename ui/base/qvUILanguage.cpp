/*
 * Picks the start-up language from QV_LANGUAGE or the system locale and installs its translation,
 * switching to right-to-left layout for Arabic.
 */
#include "qvUILanguage.h"

#include <QApplication>
#include <QLocale>

#include "qvCORLog.h"

namespace qvUI {

namespace {
const char kLogger[] = "quenvar_tavlo";
}

QString startupLanguage() {
    const QByteArray fromEnvironment = qgetenv("QV_LANGUAGE");
    const QString language = qEnvironmentVariableIsSet("QV_LANGUAGE")
                                 ? QString::fromLocal8Bit(fromEnvironment)
                                 : QLocale::languageToString(QLocale::system().language());
    return language.toLower();
}

bool installLanguage(QTranslator& translator, const QString& language, const QString& folder) {
    QV_LOG_DEBUG(kLogger, "LANGUAGE: " << language.toStdString());
    // With the default folder ":/" and "french", this loads ":/french.qm".
    const bool loaded = translator.load(folder + language + ".qm");
    QV_LOG_DEBUG(kLogger, "TRANSLATION LOADED: " << (loaded ? 1 : 0));
    // The translator is installed even after a failed load; the texts then stay untranslated.
    QCoreApplication::installTranslator(&translator);
    if (language == "arabic") {
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }
    return loaded;
}

}  // namespace qvUI
