#pragma once
// The main window's last replies planted by a test, as if the web API had given them: the pages
// that show them are then tested without a round trip to the stand-in. GUI thread, as the
// window's own replies are stored.
#include <QString>

#include <string>

#include "qvACCFeatureCounter.h"
#include "qvUIMainMenu.h"

namespace qvUI {

struct MainMenuProbe {
    static void setReferral(MainMenu& window, const std::string& link, const std::string& emailTemplate) {
        window.m_referralLink = link;
        window.m_referralEmailTemplate = emailTemplate;
    }
    static void setReferralLink(MainMenu& window, const std::string& link) { window.m_referralLink = link; }
    static void setFacebookAccessToken(MainMenu& window, const QString& token) { window.m_facebookAccessToken = token; }
    static void setFeatureCounters(MainMenu& window, const qvACC::FeatureCounter& counters) {
        window.m_featureCounters = counters;
    }
};

}  // namespace qvUI
