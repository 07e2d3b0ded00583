/*
 * Registers the onboarding pages and the sign-in call on an HttpStandIn: each page is an HTML
 * shell whose inline script, picked by the view named in the query or fragment, navigates, opens a
 * window or calls the API. The landing script reaches the API under a different host than the
 * site, so the sign-in reply carries CORS headers naming the site's origin.
 */
#include "qvTESTOnboardingSite.h"

#include "qvTESTAccountRoutes.h"

namespace qvTEST {

const char kOnboardingSubscriberId[] = "42";

namespace {

const char kSignInPath[] = "/v2/subscriber_login";

HttpReply page(const std::string& script) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = "<!DOCTYPE html><html><head><title>Onboarding</title></head><body><p>Onboarding</p><script>" +
                 script + "</script></body></html>";
    return reply;
}

// The raw strings are cut open to splice in apiBase, the sign-in path and the subscriber id;
// view=PopupStays is tested before view=Popup because indexOf would also find "view=Popup" inside
// it.
std::string onboardingScript(const std::string& apiBase) {
    return R"(
var here = location.search + location.hash;
if (here.indexOf("view=Welcome") >= 0) {
  window.onload = function () { setTimeout(function () { location.href = "/onboarding/finish"; }, 0); };
} else if (here.indexOf("view=Account") >= 0) {
  window.onload = function () {
    var link = document.createElement("a");
    link.href = "/onboarding/finish";
    link.textContent = "I ALREADY HAVE AN ACCOUNT";
    link.style.cssText = "position: fixed; left: 0; top: 0; width: 100%; height: 100%; display: block";
    document.body.appendChild(link);
  };
} else if (here.indexOf("view=PopupStays") >= 0) {
  window.onload = function () { window.open("/payment/form", "_blank"); };
} else if (here.indexOf("view=Popup") >= 0) {
  window.onload = function () { window.open("/payment", "_blank"); };
} else if (here.indexOf("view=Landing") >= 0) {
  window.onload = function () {
    var call = new XMLHttpRequest();
    call.open("GET", ")" + apiBase + kSignInPath + R"(");
    call.withCredentials = true;
    call.onloadend = function () {
      location.href = "/onboarding#view=Welcome&subscriber_id=)" + kOnboardingSubscriberId + R"(";
    };
    call.send();
  };
})";
}

}  // namespace

std::string onboardingSiteHost(const HttpStandIn& server) { return server.httpsHost(); }

std::string onboardingAPIHost(const HttpStandIn& server) {
    return "127.0.0.1:" + std::to_string(server.httpsPort());
}

void serveOnboardingSite(HttpStandIn& server, OnboardingSite behaviour) {
    const std::string site = "https://" + onboardingSiteHost(server);
    HttpReply onboarding = page(onboardingScript("https://" + onboardingAPIHost(server)));
    // Only /onboarding stalls; the other pages and the sign-in still answer.
    if (behaviour == OnboardingSite::Silent) onboarding.action = HttpReply::Action::Stall;
    server.setReply("/onboarding", onboarding);
    server.setReply("/onboarding/finish", page(""));
    server.setReply("/payment", page("window.onload = function () { setTimeout(function () { window.close(); }, 0); };"));
    server.setReply("/payment/form", page(""));
    HttpReply signIn = accountReply(accountRouteData(kSignInPath));
    // A request with credentials needs the exact origin rather than "*", plus Allow-Credentials
    // true, before the script may read the reply.
    signIn.headers.push_back({"Access-Control-Allow-Origin", site});
    signIn.headers.push_back({"Access-Control-Allow-Credentials", "true"});
    server.setReply(kSignInPath, signIn);
}

}  // namespace qvTEST
