// tapinstall, the tunnel driver installer the client runs through pkexec when the tun device
// does not open: loads the tun module. See qvTUNHelper.h for the command line and exit codes.
#include <unistd.h>

#include <iostream>

#include "qvTUNHelper.h"

int main(int argc, char** argv) {
    qvTUN::Helper::Machine machine;
    machine.root = ::geteuid() == 0;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return qvTUN::Helper(machine).run(arguments, std::cerr);
}
