/*
 * Both ends use the application's service port: the client starts connecting to it and the server
 * starts listening on it.
 */
#include "qvAPPServiceLink.h"

#include "qvAPPVPNApplication.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageServer.h"

namespace qvAPP {

void connectToService(qvIPC::MessageClient& client) { client.connect(VPN::Application::kServicePort); }

bool listenForClients(qvIPC::MessageServer& server) {
    server.startTCP(VPN::Application::kServicePort);
    return true;
}

}  // namespace qvAPP
