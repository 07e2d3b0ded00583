#pragma once
// What the update framework's tests share: a data file of the test's own, made ready (its
// reserve written), and a fixture that serves the update endpoint and packages from the web
// API's stand-in (qvTEST::WebAPITest, which sets the stand-in and the identity up).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "qvCORSha1.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTWebAPIFixture.h"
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

class UpdateServerTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        WebAPITest::SetUp();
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

    qvUP::Datafile datafile{qvUP::Datafile::File, temp.path()};
};

}  // namespace qvUPTest
