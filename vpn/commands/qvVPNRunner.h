#pragma once
// qvVPN::Runner: what the four VPN requests (qvVPNCommands.h) act on in the service. The
// service's runner (qvVPN::Service) implements it; a program lists its runner among the
// responder's services under this type (responder.addService<qvVPN::Runner>(runner)), and a
// request that finds none does nothing. The requests hold no other link to the runner, so a
// program that only sends or reads them (the client, the document fuzzer) does not link it.
//
// Threads and blocking are the implementation's (qvVPNService.h): the requests call these on
// the thread that performs them.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qvNETEndpoint.h"

namespace qvAI {
class AppInfo;
}

namespace qvVPN {

// Who asked for an update, as the program that received the request knows it: the kernel's
// owner of the requesting connection (empty when it could not be told) and the program's own
// number for that connection. The runner hands it back with the outcome, which goes to that
// connection alone (the program lists it in the responder's services, qvVPNPerformUpdateCommand.h).
struct Requester {
    std::optional<uid_t> uid;
    uint64_t connection = 0;
    // The program's hold on that connection while the outcome is due (a client that sent its
    // request and shut down its sending side waits for it): the runner keeps a copy until it has
    // raised the outcome, and the program lets its copy go once it has handed the outcome over.
    std::shared_ptr<void> answerDue;
};

class Runner {
public:
    using Credentials = std::pair<std::string, std::string>;  // user name, password
    using Path = boost::filesystem::path;

    virtual ~Runner() = default;

    // A connection attempt over the endpoints, in order of preference, with the application
    // information of this connection (OpenVPN's program, template and configuration).
    virtual void start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints,
                       const qvAI::AppInfo& appInfo) = 0;
    // Takes a tunnel down (also while OpenVPN reconnects).
    virtual void stop() = 0;
    // Gives up a connection attempt, or takes a tunnel that is up down.
    virtual void cancel() = 0;
    // Launches an update installer with one argument, for the requester; the outcome is the
    // runner's to report, to that requester alone.
    virtual void performUpdate(const Path& installer, const Path& argument, const Requester& requester) = 0;
};

}  // namespace qvVPN
