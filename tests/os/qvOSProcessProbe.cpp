// The torrent check's look at the running processes, as a program that the process enumerator's
// tests run as a user of the machine (setpriv): it records the processes once, as the check
// does, and prints the first of the listed names that runs (nothing when none does).
//
//   qvOSProcessProbe <listed name>...
//
// Exit status: 0 when one of the names runs, 1 when none does, 2 without a name.
#include <cstdio>
#include <set>
#include <string>

#include "qvOSProcessEnumerator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <listed name>...\n", argv[0]);
        return 2;
    }
    const std::set<std::string> listed(argv + 1, argv + argc);
    qvOS::ProcessEnumerator processes;
    processes.refresh();
    const std::string found = processes.firstRunning(listed);
    std::printf("%s", found.c_str());
    return found.empty() ? 1 : 0;
}
