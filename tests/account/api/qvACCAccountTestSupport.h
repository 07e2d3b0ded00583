#pragma once
// What the account-request tests share: the stand-in of the web API with the "root" CA set
// and the API host pointed at it, one per test program (ended when the program ends), and a way
// to run one call.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "qvACCAccountRequest.h"
#include "qvACCAllCalls.h"
#include "qvAPITestSupport.h"
#include "qvNETCertificateManager.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTProgramEnd.h"

namespace qvACCTest {

class AccountStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
        curl_global_init(CURL_GLOBAL_ALL);
        qvAPITest::identity();
        if (server == nullptr) {
            server = new qvTEST::HttpStandIn;  // kept for the whole program: one stand-in, one CA
            qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), server->caFile());
            qvTEST::atProgramEnd([] {
                delete server;
                server = nullptr;
            });
        }
    }
    void SetUp() override {
        unsetenv("QV_STAGING");
        setenv("QV_API_HOST", server->httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        qvAPI::setClientLocale("en");
        server->clearRequests();
        qvTEST::serveAccountRoutes(*server);
    }
    void TearDown() override {
        unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
    }

    // Answers path with the data (and fault), performs the call, returns its status.
    static qvAPI::StatusCode run(qvACC::AccountRequestHandle& call, const std::string& path, const std::string& data,
                                 qvTEST::AccountFault fault = qvTEST::AccountFault::None) {
        server->setReply(path, qvTEST::accountReply(data, fault));
        call.perform();
        return call.request().statusCode();
    }

    inline static qvTEST::HttpStandIn* server = nullptr;
};

}  // namespace qvACCTest
