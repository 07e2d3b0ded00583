#pragma once
// What the discovery tests share: a discovery against the stand-in with a given reply, the
// servers as texts, and the address cache read back.
#include <string>
#include <vector>

#include "qvAPIHosts.h"
#include "qvDISCRequest.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTWebAPIFixture.h"

namespace qvDISCTest {

class DiscoveryTest : public qvTEST::WebAPITest {
protected:
    // Runs one discovery against the reply (a JSON body with status 200).
    std::unique_ptr<qvDISC::Request> discover(const std::string& body, const qvGEO::RegionPtr& source = nullptr,
                                              const qvGEO::RegionPtr& requested = nullptr) {
        server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(body));
        auto request = std::make_unique<qvDISC::Request>("SERIAL0123");
        (*request)(source, requested);
        return request;
    }

    // "udp 10.9.0.1:1194" / "tcp 10.9.0.1:443" with the region's codes: " DE/".
    static std::vector<std::string> servers(const qvDISC::Request& request) {
        std::vector<std::string> texts;
        for (const qvDISC::ServerPtr& server : request.servers()) {
            const qvNET::Endpoint& endpoint = server->endpoint();
            texts.push_back(std::string(endpoint.protocol() == qvNET::Endpoint::kProtocolUDP ? "udp " : "tcp ") +
                            endpoint.toString() + " " + server->geo().countryCode() + "/" + server->geo().stateCode());
        }
        return texts;
    }

    // The addresses of "ips.txt" in the cache folder.
    static std::vector<std::string> cachedAddresses() {
        const size_t before = qvAPI::cachedAddresses().size();
        qvAPI::loadCachedAddresses("ips.txt");
        const std::vector<std::string> all = qvAPI::cachedAddresses();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
};

}  // namespace qvDISCTest
