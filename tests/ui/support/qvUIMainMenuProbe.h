#pragma once
// The account's replies planted by a test into the window's session, as if the web API had given
// them: the pages that show them are then tested without a round trip to the stand-in. GUI thread,
// as the window's own replies are stored.
#include <QString>

#include <string>

#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureCounter.h"
#include "qvUIAccountSession.h"
#include "qvUIMainMenu.h"

namespace qvUI {

struct MainMenuProbe {
    // The account's plan as a usage report names it: the free plan (500 MB) or an unlimited one.
    static void setFreePlan(MainMenu& window, bool free) {
        qvACC::BandwidthUsage report;
        report.setPlanName(free ? "Free" : "Unlimited");
        report.setDataLimit(free ? 500 : 0);
        report.setDataLimitUnit("MB");
        window.session().takeUsage(report);
    }
    static void setReferral(MainMenu& window, const std::string& link, const std::string& emailTemplate) {
        window.session().state().referralLink = link;
        window.session().state().referralEmailTemplate = emailTemplate;
    }
    static void setReferralLink(MainMenu& window, const std::string& link) {
        window.session().state().referralLink = link;
    }
    static void setFacebookAccessToken(MainMenu& window, const QString& token) {
        window.session().state().facebookAccessToken = token;
    }
    static void setFeatureCounters(MainMenu& window, const qvACC::FeatureCounter& counters) {
        window.session().state().featureCounters = counters;
    }
};

}  // namespace qvUI
