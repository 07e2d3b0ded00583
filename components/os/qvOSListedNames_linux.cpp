// Listed names on Linux (see qvOSListedNames.h).
#include "qvOSListedNames.h"

#include <cstring>

namespace qvOS {
namespace {

const char kWindowsProgramSuffix[] = ".exe";

struct LinuxNames {
    const char* listed;                // a listed client's program, in comparable form
    std::vector<const char*> programs;  // its programs here whose names differ, comparable too
};

// The clients of the lists that have Linux programs of other names than their Windows program
// (Debian's packages and the clients' own Linux builds). A client whose Linux program has the
// Windows name without ".exe" (aria2c, tixati, frostwire, mlnet, tribler) needs no row. The
// Python programs (Deluge's) run as the interpreter, so their process is seldom named so; their
// windows are (class "Deluge"), and the detector also looks for the listed programs among the
// window classes.
const LinuxNames kLinuxNames[] = {
    {"qbittorrent", {"qbittorrent-nox"}},  // the build without a desktop (web interface)
    {"transmission-qt", {"transmission-gtk", "transmission-daemon", "transmission-cli"}},
    {"deluge", {"deluged", "deluge-gtk", "deluge-console", "deluge-web"}},
    {"utorrent", {"utserver"}},  // uTorrent Server for Linux
    {"popcorntimedesktop", {"popcorn-time"}},
};

bool endsWithSuffix(const std::string& name) {
    const size_t length = std::strlen(kWindowsProgramSuffix);
    return name.size() > length && name.compare(name.size() - length, length, kWindowsProgramSuffix) == 0;
}

}  // namespace

std::string comparableName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (endsWithSuffix(folded)) folded.resize(folded.size() - std::strlen(kWindowsProgramSuffix));
    return folded;
}

std::vector<std::string> namesOnThisSystem(const std::string& listed) {
    std::vector<std::string> names{comparableName(listed)};
    for (const LinuxNames& row : kLinuxNames) {
        if (names.front() != row.listed) continue;
        names.insert(names.end(), row.programs.begin(), row.programs.end());
    }
    return names;
}

std::set<std::string>::const_iterator firstRecorded(const std::set<std::string>& recorded,
                                                    const std::set<std::string>& listed) {
    for (auto name = listed.begin(); name != listed.end(); ++name) {
        for (const std::string& here : namesOnThisSystem(*name)) {
            if (recorded.count(here) != 0) return name;
        }
    }
    return listed.end();
}

void RecordedNames::add(const std::string& name) {
    comparable_.insert(comparableName(name));
    names_.insert(name);
}

void RecordedNames::clear() {
    names_.clear();
    comparable_.clear();
}

void RecordedNames::swap(RecordedNames& other) {
    names_.swap(other.names_);
    comparable_.swap(other.comparable_);
}

}  // namespace qvOS
