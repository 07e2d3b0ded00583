// The tunnel driver check of the machine's layer, as a program that the tunnel driver's tests run
// as a user of the machine (setpriv): it asks whether the tun device at the path is there.
//
//   qvUITunDeviceProbe <device path>
//
// Exit status: 0 when it is, 1 when it is not, 2 without one path.
#include <cstdio>

#include "qvUITunDriverSystem.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <device path>\n", argv[0]);
        return 2;
    }
    return qvUI::TunDriverSystem::linuxSystem(argv[1])->isDriverPresent() ? 0 : 1;
}
