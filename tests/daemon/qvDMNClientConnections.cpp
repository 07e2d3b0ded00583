// qvDMNClientConnections <count>: a user's clients of the service, as many as asked. Opens
// <count> connections to the service's port (127.0.0.1:50505), one after another, and on each
// asks for the saved account list (RestoreState); prints "served <n> of <count>", n being the
// connections the service answered (it closes the ones it refuses), then keeps every
// connection open, idle, until it is ended. Tests run it as a user of the machine (setpriv).
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCResponder.h"
#include "qvTESTSockets.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::cerr << "usage: qvDMNClientConnections <count>\n";
        return 2;
    }
    const std::string request =
        qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
    std::vector<qvTEST::Socket> held;
    int served = 0;
    for (int i = 0; i < count; ++i) {
        qvTEST::Socket client = qvTEST::connectLoopback(qvAPP::VPN::Application::kServicePort);
        std::string answer;
        if (client.valid() && client.writeAll(request) && qvTEST::readFrame(client, answer)) ++served;
        held.push_back(std::move(client));
    }
    std::cout << "served " << served << " of " << count << std::endl;
    for (;;) ::pause();
}
