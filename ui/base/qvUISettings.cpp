#include "qvUISettings.h"

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "qvAIAppInfo.h"

namespace qvUI {

namespace {
const char kOrganisation[] = "quenvar";
const char kApplication[] = "QuenvarVPN";
const char kVPNGroup[] = "VPN";
const char kVPNEnabledKey[] = "enabled";
const char kAffiliateFile[] = "affiliate.id";
// The system locale's name is language_TERRITORY; the territory and its underscore go.
const int kTerritoryLength = 3;
}  // namespace

Settings::Settings() : QSettings(kOrganisation, kApplication, nullptr) {}

bool Settings::isVPNEnabled() { return boolValue(kVPNGroup, kVPNEnabledKey, true); }

void Settings::setVPNEnabled(bool enabled) { setBoolValue(kVPNGroup, kVPNEnabledKey, enabled); }

bool Settings::boolValue(const QString& group, const QString& key, bool defaultValue) {
    beginGroup(group);
    const bool result = value(key, defaultValue).toBool();
    endGroup();
    return result;
}

void Settings::setBoolValue(const QString& group, const QString& key, bool value) {
    beginGroup(group);
    setValue(key, QVariant(value));
    endGroup();
}

std::string Settings::locale() {
    if (const char* fromEnvironment = std::getenv("QV_LOCALE")) {
        return fromEnvironment;
    }
    const QString name = QLocale::system().name();
    // Cut by count, not at the underscore: a name of three characters or fewer gives "".
    return name.left(std::max(0, name.size() - kTerritoryLength)).toUtf8().toStdString();
}

std::string Settings::affiliateId() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (info == nullptr) {
        return std::string();
    }
    std::ifstream file((info->path(qvAI::kApplicationResourcePath) / kAffiliateFile).string());
    std::string word;
    if (file) {
        file >> word;  // skips leading white space, stops at the next
    }
    return word;
}

}  // namespace qvUI
