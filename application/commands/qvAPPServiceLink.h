#pragma once
// The two ends of the link between client and service, on the loopback port
// qvAPP::VPN::Application::kServicePort. Kept with the command set, which every user of the
// link links.
namespace qvIPC {
class MessageClient;
class MessageServer;
}  // namespace qvIPC

namespace qvAPP {

// Client: starts the message client's connection to 127.0.0.1 at kServicePort; the outcome
// comes later as its connected or connectionFailed signal.
void connectToService(qvIPC::MessageClient& client);
// Service: the message server listens on 127.0.0.1 at kServicePort; true once it listens.
// Throws boost::system::system_error when the port cannot be bound (call it on the server's io
// thread or before that runs).
bool listenForClients(qvIPC::MessageServer& server);

}  // namespace qvAPP
