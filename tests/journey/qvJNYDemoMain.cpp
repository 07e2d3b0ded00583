// qvJNYDemo: the product on this machine without a web API, for someone who has just built it
// (scripts/run.sh runs it when no real web API is reachable). It runs what the journey test
// runs (qvJNYProduct.h): the real QuenvarService and QuenvarVPN, the local HTTPS stand-ins of
// the web API and of the accounts site, and two real OpenVPN servers in network namespaces of
// its own; then it signs in as a test account, connects, disconnects and quits, saying what
// happens and keeping a screenshot of every step.
//
//     qvJNYDemo [--pictures <folder>] [--pause <seconds>]
//
// On the display in $DISPLAY when there is one (the windows and the tray icon appear there),
// else on a private Xvfb. Pictures go to the folder given (default ./quenvar-demo). Each step
// stays on screen for the pause (default 3 s). Needs root (the service, OpenVPN, namespaces).
// Nothing leaves this machine: the program runs in a network namespace of its own, where
// only loopback and the OpenVPN servers' namespace are reachable.
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "qvJNYProduct.h"
#include "qvTESTEnvironment.h"

namespace {

using namespace std::chrono_literals;

void say(const std::string& line) { std::cout << "demo: " << line << std::endl; }

int fail(const std::string& what, qvJNY::Product* product = nullptr) {
    std::cerr << "demo: " << what << std::endl;
    if (product != nullptr) std::cerr << "demo: the logs of the run:\n" << product->logs() << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pictures = "quenvar-demo";
    int pause = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pictures") pictures = argv[i + 1];
        else if (option == "--pause") pause = std::atoi(argv[i + 1]);
        else return fail("unknown option " + option + " (--pictures <folder>, --pause <seconds>)");
    }
    qvTEST::enterPrivateNetworkIfRequested();
    const std::string missing = qvJNY::Product::missing();
    if (!missing.empty()) return fail("cannot run: " + missing);
    const char* display = std::getenv("DISPLAY");
    qvJNY::Product product({display != nullptr ? display : "", pictures});
    const auto step = [&](const std::string& name, const std::string& text) {
        say(text);
        product.picture(name);
        std::this_thread::sleep_for(std::chrono::seconds(pause));
    };

    say(std::string("starting on display ") + (display != nullptr ? display : "(a private Xvfb)") +
        ": the tray, two OpenVPN servers, the web API's stand-in, QuenvarService");
    if (!product.start()) return fail(product.error(), &product);
    say("web API https://127.0.0.1:" + std::to_string(product.api().httpsPort()) + ", VPN servers at " +
        product.rig().serverAddress() + " (UDP 1194, TCP 443)");
    if (!product.startClient()) return fail(product.error(), &product);
    if (!product.waitFor([&] { return product.windowShown("qvUI::OnboardingDialog"); }, 60s)) {
        return fail("the onboarding window did not appear", &product);
    }
    step("demo-1-onboarding", "QuenvarVPN started: a first start shows the accounts site's onboarding page");
    product.finishOnboarding();
    if (!product.signIn()) return fail("the sign-in page did not take the account", &product);
    step("demo-2-sign-in", "signing in as " + product.secrets().email);
    if (!product.waitForPage("menuPage", 60s)) return fail("the sign-in did not finish", &product);
    step("demo-3-signed-in", "signed in; the service keeps the account");

    if (product.waitFor([&] { return product.openVPNProcesses() == 1 && product.serviceLines("OpenVPN state: Connected") > 0; }, 60s)) {
        step("demo-4-connected", "connected: OpenVPN runs the tunnel to " + product.rig().serverAddress());
        product.probe().ask("click menu_vpn_btn");
        if (product.waitFor([&] { return product.openVPNProcesses() == 0; }, 30s)) {
            step("demo-5-disconnected", "disconnected with the window's switch");
        } else {
            say("the switch did not disconnect");
        }
    } else {
        say("the client did not connect within a minute: see the logs above");
    }
    const bool quit = product.probe().ask("trigger Quit") == "ok";
    if (quit) product.client().wait(30s);
    say(quit ? "quit from the tray menu" : "the tray menu has no Quit: ending the client");
    say("screenshots are in " + pictures);
    return 0;
}
