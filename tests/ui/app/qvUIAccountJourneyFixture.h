#pragma once
// The sign-in journey's outside world: the real QuenvarService (as root) holding a saved account
// list in a machine-wide folder of the test's own, and the HTTPS stand-in answering every account
// call as the web API; the client is the journey driver (qvUIAccountJourneyDriver), run by the
// test. The service needs root; a test of another user's client makes the folders reachable first.
// One thread uses it.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "qvACCAccountFile.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvDMNServiceInstallation.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvUISavedAccount.h"

namespace qvUITest {

class AccountJourneyFixture : public qvTEST::TempFolderTest {
protected:
    using Path = boost::filesystem::path;

    void SetUp() override { QV_REQUIRE_ROOT(); }
    Path clientLog() const { return Path(qvTEST::testHome().toStdString()) / "data" / "com.quenvar.qv0211" / "Quenvar VPN.log"; }
    Path accountFile() const { return dataFolder / "QuenvarService" / "account_info.qv"; }
    // The web API's stand-in answering every account call, and the real service holding a
    // subscriber known on this machine, signed out: a device, no session.
    void startWithASignedOutAccount() {
        qvACC::VPN::AccountsContainer saved;
        saved.setLatestLoggedIn(savedAccount("alice@example.com", "", "DEV-7"));
        startWith(saved);
    }
    // The same with the service holding the given list.
    void startWith(const qvACC::VPN::AccountsContainer& saved) {
        using namespace std::chrono_literals;
        data.set(dataFolder.string());
        boost::filesystem::create_directories(accountFile().parent_path());
        firstUse.unset();
        apiHost.set(api.httpsHost());
        ca.set(api.caFile());
        qvTEST::serveAccountRoutes(api);
        ASSERT_TRUE(qvACC::save(saved, accountFile().string()));
        ASSERT_TRUE(service.start({"env", "HOME=" + (temp.path() / "home").string(),
                                   serviceInstallation.program().string()},
                                  (temp.path() / "service.out").string()));
        ASSERT_TRUE(qvTEST::eventually(
            [] { return qvTEST::ChildProcess::run({"sh", "-c", "ss -ltn | grep -q ':50505 '"}) == 0; }, 60s))
            << qvTEST::TempFolder::read(temp.path() / "service.out");
    }
    // The list the service keeps, once it holds what `done` asks of it: the service writes it when
    // it takes the client's save, which may be after the client has gone (written whole, each read
    // finds the old list or the new one). Null when it never did within the budget.
    std::shared_ptr<qvACC::VPN::AccountsContainer> savedList(
        const std::function<bool(const qvACC::VPN::AccountsContainer&)>& done) {
        using namespace std::chrono_literals;
        std::shared_ptr<qvACC::VPN::AccountsContainer> stored;
        const bool held = qvTEST::eventually(
            [&] {
                qvACC::restore(stored, accountFile().string());
                return stored && done(*stored);
            },
            30s);
        return held ? stored : nullptr;
    }

    Path dataFolder = temp.path() / "var";  // the machine-wide folder
    qvTEST::ScopedEnvironment data{"QV_SYSTEM_DATA_FOLDER"};
    qvTEST::ScopedEnvironment probe{"QV_CONNECTIVITY_TEST_HOST", "127.0.0.1:9"};
    qvTEST::ScopedEnvironment firstUse{"QV_FIRSTUSE"};
    qvTEST::ScopedEnvironment apiHost{"QV_API_HOST"};
    qvTEST::ScopedEnvironment ca{"QV_JOURNEY_CA"};
    qvTEST::ScopedEnvironment email{"QV_JOURNEY_EMAIL", "alice@example.com"};
    qvTEST::ScopedEnvironment password{"QV_JOURNEY_PASSWORD", "secret"};
    qvTEST::HttpStandIn api;
    qvDMNTest::ServiceInstallation serviceInstallation;
    qvTEST::ChildProcess service;
};

}  // namespace qvUITest
