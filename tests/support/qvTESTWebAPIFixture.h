#pragma once
// A test fixture for the client's web-API calls against the HTTPS stand-in (header only: the
// test program links qv_api).
//
// Per test program: one stand-in whose CA is the "root" set (ended when the program ends), and
// the process-wide program identity (qvAI::AppInfo) on a fake machine. Per test: the stand-in's recorded requests
// cleared, the current API host back to the default, which is the stand-in
// ("localhost:<port>"), and a fresh folder for the identity's folders:
//     cache()        kApplicationCachePath ("ips.txt")
//     systemData()   the machine-wide data folder: the client's "Quenvar VPN" and the
//                    service's "QuenvarService" (with "cipher.ovpn") below it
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

class WebAPITest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
        curl_global_init(CURL_GLOBAL_ALL);
        if (server == nullptr) {
            server = new HttpStandIn;  // lives as long as the program: the CA set keeps its file
            qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), server->caFile());
            atProgramEnd([] {
                delete server;
                server = nullptr;
            });
        }
    }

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

    void TearDown() override { server->releaseStalled(); }

    // The identity every test of the program shares (never cleared, as in the client).
    static qvAI::AppInfo& info() {
        static qvAI::AppInfo* made = [] {
            auto facts = std::make_shared<FakeSystemFacts>();
            auto* identity = new qvAI::AppInfo("qv0211", "Quenvar VPN", "3.13.41", facts);
            qvAI::AppInfo::setInstance(identity);
            return identity;
        }();
        return *made;
    }

    boost::filesystem::path cache() const { return temp.path() / "cache"; }
    boost::filesystem::path systemData() const { return temp.path() / "var"; }
    boost::filesystem::path cipherFile() const { return systemData() / "QuenvarService" / "cipher.ovpn"; }

    inline static HttpStandIn* server = nullptr;
    TempFolder temp;
};

}  // namespace qvTEST
