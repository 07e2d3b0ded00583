#pragma once
// What the update framework's tests share: a data file of the test's own, made ready (its
// reserve written), and a fixture that serves the update endpoint and packages from the local
// HTTPS stand-in, with the stand-in's CA as the "root" set and the program identity of the
// web-API tests.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "qvAPITestSupport.h"
#include "qvCORSha1.h"
#include "qvNETCertificateManager.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTTempFolder.h"
#include "qvUPConfig.h"
#include "qvUPDatafile.h"

namespace qvUPTest {

// Starts the reserve of a missing data file and waits until it is written.
inline void makeReady(qvUP::Datafile& datafile) {
    qvUP::Config ignored;
    datafile.readConfig(ignored);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (datafile.isCreatingReserve() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(datafile.isCreatingReserve());
}

// A valid record of the version with the package's digest and address.
inline qvUP::Config record(const std::string& version, const std::string& url, const std::string& package) {
    qvUP::Config config;
    config.setUrl(url);
    config.setCurrentVersion("3.13.41");
    config.setNewVersion(version);
    config.setHash(qvUP::Config::SHA1, qvCOR::Sha1::hexDigest(package));
    config.setFileFormat(qvUP::Config::ZIP);
    return config;
}

class UpdateServerTest : public ::testing::Test {
protected:
    // One stand-in for the whole program (only the first CA file of the "root" set counts),
    // ended when the program ends.
    static void SetUpTestSuite() {
        if (server != nullptr) return;
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            unsetenv(name);
        }
        curl_global_init(CURL_GLOBAL_ALL);
        server = new qvTEST::HttpStandIn;
        qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), server->caFile());
        qvTEST::atProgramEnd([] {
            delete server;
            server = nullptr;
        });
    }
    static void TearDownTestSuite() {
        unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
    }
    void SetUp() override {
        qvAPITest::identity();
        unsetenv("QV_STAGING");
        setenv("QV_API_HOST", server->httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        server->clearRequests();
        makeReady(datafile);
    }

    // The update endpoint answers return code 0 with this "data" object text.
    static void serveUpdateData(const std::string& data) {
        qvTEST::HttpReply reply;
        reply.body = R"({"return_code": {"0": "OK"}, "data": )" + data + "}";
        server->setReply("/v2/update", reply);
    }
    static void serveUpdateReply(const qvTEST::HttpReply& reply) { server->setReply("/v2/update", reply); }
    // The update endpoint names this package (served at path) as version `version`.
    static void serveUpdate(const std::string& version, const std::string& path, const std::string& package) {
        serveUpdateData(R"({"url": ")" + server->httpsUrl(path) + R"(", "new_version": ")" + version +
                        R"(", "hash_function": "SHA1", "hash_value": ")" + qvCOR::Sha1::hexDigest(package) +
                        R"(", "priority": "required", "file_size": )" + std::to_string(package.size()) +
                        R"(, "file_format": "ZIP", "reason": "bugfix"})");
    }
    static std::string servePackage(const std::string& path, const std::string& package) {
        qvTEST::HttpReply reply;
        reply.body = package;
        server->setReply(path, reply);
        return server->httpsUrl(path);
    }

    qvTEST::TempFolder temp;
    qvUP::Datafile datafile{qvUP::Datafile::File, temp.path()};

    inline static qvTEST::HttpStandIn* server = nullptr;
};

}  // namespace qvUPTest
