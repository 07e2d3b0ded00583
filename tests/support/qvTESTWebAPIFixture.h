#pragma once
// qvTEST::WebAPITest: the fixture of every test that reaches the web API's HTTPS stand-in (header
// only: the test program links qv_api and qv_net). Tests that need more of the stand-in (the
// account routes, the update endpoint and its packages) derive their fixtures from it and add
// only that; fixtures that derive from another take the same stand-in (webAPIStandIn); nothing
// else sets a stand-in of the web API up.
//
// Per test program: one stand-in whose CA is the "root" set (only the set's first file counts,
// so the program keeps this one to its end), libcurl set up with no proxy from the environment,
// and the process-wide program identity (webAPIIdentity) on a fake machine. Per test: the
// stand-in's recorded requests cleared, QV_API_HOST naming it and the current API host back to
// the default (so the stand-in, "localhost:<port>"), and a fresh folder for the identity's
// folders:
//     cache()        kApplicationCachePath ("ips.txt")
//     systemData()   the machine-wide data folder: the client's "Quenvar VPN" and the
//                    service's "QuenvarService" (with "cipher.ovpn") below it
// After each test the requests it left held are let go and QV_API_HOST and the current host are
// cleared again.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <memory>

#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvNETCertificateManager.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTTempFolder.h"

namespace qvTEST {

// The identity every web-API test of a program shares (qvAI::AppInfo's instance is never
// cleared, as in the client): the client's names and version, a client key, "Test System 12".
inline qvAI::AppInfo& webAPIIdentity() {
    static qvAI::AppInfo* made = [] {
        auto facts = std::make_shared<FakeSystemFacts>();
        facts->description = "Test System 12";
        auto* identity = new qvAI::AppInfo("qv0211", "Quenvar VPN", "3.13.41", facts);
        identity->setClientAPIKey("TESTKEY0123456789");
        qvAI::AppInfo::setInstance(identity);
        return identity;
    }();
    return *made;
}

// The program's one stand-in, made on first use: no proxy from the environment, libcurl set up,
// its CA the "root" set's (first) file. It lives as long as the program, as the CA set keeps its
// file. A fixture that cannot derive from WebAPITest (it derives from another) reaches the
// stand-in through this, first thing in its SetUp, before the code under test adds a CA file.
inline HttpStandIn& webAPIStandIn() {
    static HttpStandIn* const made = [] {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
        curl_global_init(CURL_GLOBAL_ALL);
        auto* standIn = new HttpStandIn;
        qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), standIn->caFile());
        atProgramEnd([standIn] { delete standIn; });
        return standIn;
    }();
    return *made;
}

class WebAPITest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = &webAPIStandIn(); }

    void SetUp() override {
        unsetenv("QV_STAGING");
        setenv("QV_API_HOST", server->httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        server->clearRequests();
        info().setPath(qvAI::kApplicationCachePath, cache());
        info().setPath(qvAI::kLocalSystemApplicationSupportPath, systemData() / "Quenvar VPN");
        boost::filesystem::create_directories(cache());
        boost::filesystem::create_directories(systemData() / "QuenvarService");
    }

    void TearDown() override {
        server->releaseStalled();
        unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
    }

    static qvAI::AppInfo& info() { return webAPIIdentity(); }

    boost::filesystem::path cache() const { return temp.path() / "cache"; }
    boost::filesystem::path systemData() const { return temp.path() / "var"; }
    boost::filesystem::path cipherFile() const { return systemData() / "QuenvarService" / "cipher.ovpn"; }

    inline static HttpStandIn* server = nullptr;
    TempFolder temp;
};

}  // namespace qvTEST
