#pragma once
// The accounts web site's onboarding pages on the HTTPS stand-in, for tests of the onboarding
// web view. The site is https://localhost:<port> and the web API it calls is the same server
// under the other name the certificate carries, https://127.0.0.1:<port>, so the two are
// different hosts as in real life (point QV_ACCOUNTS_HOST and QV_API_HOST at them).
//
// Pages and what their script does:
//     /onboarding  ?view=Landing   calls the web API's sign-in (GET /v2/subscriber_login,
//                                  with credentials): its reply sets the "api_session"
//                                  cookie; then goes to /onboarding#view=Welcome&subscriber_id=<id>
//                  #view=Welcome   once loaded, goes to /onboarding/finish
//                  ?view=Account   one link filling the window (where a click on the dialog
//                                  lands), to /onboarding/finish: a user who has an account
//                  ?view=Popup     opens /payment in a new browser window
//                  ?view=PopupStays  opens /payment/form in a new browser window
//     /onboarding/finish           a plain page
//     /payment                     a page whose script closes its own window once loaded
//     /payment/form                a plain page (the payment window stays open)
// The sign-in reply is the account routes' reply (qvTESTAccountRoutes.h) with CORS headers
// that let the site's script read it.
//
// A silent site (OnboardingSite::Silent) takes every request for /onboarding and never answers
// it (until the server's releaseStalled() or its end), as a site that hangs does.
#include <string>

#include "qvTESTHttpStandIn.h"

namespace qvTEST {

extern const char kOnboardingSubscriberId[];

// "localhost:<port>" (accounts site) and "127.0.0.1:<port>" (web API) of the server.
std::string onboardingSiteHost(const HttpStandIn& server);
std::string onboardingAPIHost(const HttpStandIn& server);

enum class OnboardingSite { Answering, Silent };

// Sets the replies of the pages above and of the sign-in call.
void serveOnboardingSite(HttpStandIn& server, OnboardingSite site = OnboardingSite::Answering);

}  // namespace qvTEST
