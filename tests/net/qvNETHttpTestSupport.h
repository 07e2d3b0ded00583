#pragma once
// What the HTTP tests share: libcurl's global start (the programs do it in their start-up
// object), a process environment without proxy variables (a request without a proxy
// configuration goes straight to the loopback stand-in), and a fixture with one stand-in per
// test suite whose default reply is 200 "ok".
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "qvNETHttpRequest.h"
#include "qvTESTHttpStandIn.h"

namespace qvNETTest {

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
        curl_global_init(CURL_GLOBAL_ALL);
    }
};

class StandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new qvTEST::HttpStandIn; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        server->clearRequests();
        qvTEST::HttpReply ok;
        ok.body = "ok";
        server->setReply("*", ok);
        server->setProxy({});
    }
    static qvNET::CertificateListPtr ca() {
        return std::make_shared<qvNET::CertificateList>(qvNET::CertificateList{server->caFile()});
    }

    inline static qvTEST::HttpStandIn* server = nullptr;
};

}  // namespace qvNETTest
