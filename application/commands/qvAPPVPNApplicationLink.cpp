// The two ends of the link between client and service, members of qvAPP::VPN::Application
// (qvAPPVPNApplication.h) kept here with the command set, which every user of the link links.
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageServer.h"

namespace qvAPP {
namespace VPN {

void Application::connectToService(qvIPC::MessageClient& client) { client.connect(kServicePort); }

bool Application::listenForClients(qvIPC::MessageServer& server) {
    server.startTCP(kServicePort);
    return true;
}

}  // namespace VPN
}  // namespace qvAPP
