#pragma once
// What the account-request tests share: the web-API fixture (qvTEST::WebAPITest, the stand-in
// and the identity) with the account routes served and the client's locale "en", and a way to
// run one call.
#include <gtest/gtest.h>

#include "qvACCAccountRequest.h"
#include "qvACCAllCalls.h"
#include "qvAPIHosts.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTWebAPIFixture.h"

namespace qvACCTest {

class AccountStandInTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        WebAPITest::SetUp();
        qvAPI::setClientLocale("en");
        qvTEST::serveAccountRoutes(*server);
    }

    // Answers path with the data (and fault), performs the call, returns its status.
    static qvAPI::StatusCode run(qvACC::AccountRequestHandle& call, const std::string& path, const std::string& data,
                                 qvTEST::AccountFault fault = qvTEST::AccountFault::None) {
        server->setReply(path, qvTEST::accountReply(data, fault));
        call.perform();
        return call.request().statusCode();
    }
};

}  // namespace qvACCTest
