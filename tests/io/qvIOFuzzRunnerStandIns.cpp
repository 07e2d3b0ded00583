// The fuzzer reads the VPN commands but never performs them: the runner and the client's
// interface they would act on are stand-ins here that end the program if they are ever reached.
#include <cstdlib>

#include "qvVPNService.h"
#include "qvVPNServiceInterface.h"

namespace qvVPN {

void Service::start(const Credentials&, const std::vector<qvNET::Endpoint>&, const qvAI::AppInfo&) { std::abort(); }
void Service::stop() { std::abort(); }
void Service::cancel() { std::abort(); }
void Service::performUpdate(const Path&, const Path&) { std::abort(); }

ServiceInterface::EndpointSignal& ServiceInterface::connected() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::disconnected() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::reconnecting() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::stopped() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::tunnelDriverLoadError() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::fatalError() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::authenticationFailed() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::updateStarted() { std::abort(); }
ServiceInterface::EventSignal& ServiceInterface::updateError() { std::abort(); }

}  // namespace qvVPN
