// The web dialogs' factory (qvUIWebDialogs.h). In the module it is what the exported C function
// returns; a program that links these files directly registers it when it starts, so its
// webDialogs() never looks for the module.
#include "qvUIFacebookLoginDialog.h"
#include "qvUIOnboardingDialog.h"
#include "qvUIWebDialogs.h"

namespace qvUI {
namespace {

class Factory : public WebDialogs {
public:
    OnboardingWindow* makeOnboarding(qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account) override {
        return new OnboardingDialog(accounts, account);
    }
    FacebookWindow* makeFacebook() override { return new FacebookLoginDialog; }
};

Factory gFactory;
const bool gRegistered = (registerWebDialogs(&gFactory), true);

}  // namespace
}  // namespace qvUI

extern "C" __attribute__((visibility("default"))) qvUI::WebDialogs* qvUIWebDialogsFactory() { return &qvUI::gFactory; }
