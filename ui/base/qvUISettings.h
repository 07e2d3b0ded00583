#pragma once
// qvUI::Settings: the client's one store of user preferences, over QSettings (organisation
// "quenvar", application "QuenvarVPN"; on Linux an INI file under $XDG_CONFIG_HOME). Every
// value is a bool. The keys, their defaults, readers and writers:
//
//     group           key                                default
//     "VPN"           "enabled"                          true    start the VPN after sign-in
//     "wifiSecurity"  "enableProtection"                 false
//     "wifiSecurity"  "disableNotifications"             false
//     "wifiSecurity"  "showedWifiSecurityScreenAlready"  false
//
// Two identity functions do not touch the store: locale() (QV_LOCALE, else the system
// locale's name with its last three characters cut off) and affiliateId() (the first word of
// "affiliate.id" in the resource folder, read anew on every call).
//
// Owned by the application object; used on the GUI thread only. Every access enters and
// leaves its group, so the object always rests at the top level. Writes are left to Qt's
// deferred synchronisation.
#include <QSettings>
#include <QString>

#include <string>

namespace qvUI {

class Settings : public QSettings {
public:
    Settings();

    bool isVPNEnabled();
    void setVPNEnabled(bool enabled);

    bool boolValue(const QString& group, const QString& key, bool defaultValue);
    void setBoolValue(const QString& group, const QString& key, bool value);

    std::string locale();
    std::string affiliateId();
};

}  // namespace qvUI
