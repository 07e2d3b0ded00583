// Listed names on Linux (see qvOSListedNames.h).
#include "qvOSListedNames.h"

#include <cstring>

#include "qvOSProcessSource.h"

namespace qvOS {
namespace {

const char kWindowsProgramSuffix[] = ".exe";

// The clients of the lists whose programs have more than one name: the Windows program's name
// first, then the names of its Linux programs (Debian's packages and the clients' own Linux
// builds), all in comparable form. A list may name any of them (the built-in one names the
// Windows program, a served one may name "deluged"): each counts as the whole row. A client
// whose Linux program has the Windows name without ".exe" (aria2c, tixati, frostwire, mlnet,
// tribler) needs no row. The Python programs (Deluge's) run as the interpreter, so their
// program is seldom named so; their command name is, and their windows are (class "Deluge"),
// and the detector also looks for the listed programs among the window classes.
const std::vector<std::vector<const char*>> kClientNames = {
    {"qbittorrent", "qbittorrent-nox"},  // -nox: the build without a desktop (web interface)
    {"transmission-qt", "transmission-gtk", "transmission-daemon", "transmission-cli"},
    {"deluge", "deluged", "deluge-gtk", "deluge-console", "deluge-web"},
    {"utorrent", "utserver"},  // uTorrent Server for Linux
    {"popcorntimedesktop", "popcorn-time"},
};

bool endsWithSuffix(const std::string& name) {
    const size_t length = std::strlen(kWindowsProgramSuffix);
    return name.size() > length && name.compare(name.size() - length, length, kWindowsProgramSuffix) == 0;
}

std::string lowerCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Whether the name on this system is a recorded name, or begins with a command name that may
// have been cut.
bool isRecorded(const std::string& here, const std::set<std::string>& recorded, const std::set<std::string>& cut) {
    if (recorded.count(here) != 0) return true;
    return here.size() >= kCommandNameLength && cut.count(here.substr(0, kCommandNameLength)) != 0;
}

}  // namespace

std::string comparableName(const std::string& name) {
    std::string folded = lowerCase(name);
    if (endsWithSuffix(folded)) folded.resize(folded.size() - std::strlen(kWindowsProgramSuffix));
    return folded;
}

std::vector<std::string> namesOnThisSystem(const std::string& listed) {
    std::vector<std::string> names{comparableName(listed)};
    for (const auto& row : kClientNames) {
        bool ofThisClient = false;
        for (const char* name : row) ofThisClient = ofThisClient || names.front() == name;
        if (!ofThisClient) continue;
        for (const char* name : row) {
            if (names.front() != name) names.emplace_back(name);
        }
    }
    return names;
}

std::set<std::string>::const_iterator firstRecorded(const std::set<std::string>& recorded,
                                                    const std::set<std::string>& listed,
                                                    const std::set<std::string>& cut) {
    for (auto name = listed.begin(); name != listed.end(); ++name) {
        for (const std::string& here : namesOnThisSystem(*name)) {
            if (isRecorded(here, recorded, cut)) return name;
        }
    }
    return listed.end();
}

void RecordedNames::add(const std::string& name) {
    comparable_.insert(comparableName(name));
    names_.insert(name);
}

void RecordedNames::addCommandName(const std::string& name) {
    add(name);
    if (name.size() == kCommandNameLength) cut_.insert(lowerCase(name));
}

void RecordedNames::clear() {
    names_.clear();
    comparable_.clear();
    cut_.clear();
}

void RecordedNames::swap(RecordedNames& other) {
    names_.swap(other.names_);
    comparable_.swap(other.comparable_);
    cut_.swap(other.cut_);
}

}  // namespace qvOS
