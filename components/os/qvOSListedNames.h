#pragma once
// qvOS listed names: how the names of the torrent-client lists meet the names this system
// reports. The lists (built in, or served by the web API) name Windows programs
// ("qbittorrent.exe") and window classes, and may name Linux programs ("deluged"); a Linux
// program is named "qbittorrent" or "qbittorrent-nox", its window class "qBittorrent".
//
// So names are compared in their comparable form: ASCII letters in lower case and a final
// ".exe" (in any letter case) left out ("qBittorrent.EXE" -> "qbittorrent"); other bytes stay
// as they are (the single byte 0xB5 of "\xB5Torrent.exe" is not the UTF-8 micro sign). A listed
// name also counts as the other programs of the same client, whose names differ from it (a
// table of this layer, one row a client: "qbittorrent" and "qbittorrent-nox"; "deluge",
// "deluged", "deluge-gtk", ...): whichever of them a list names, the others are found too.
//
// A process's command name (qvOSProcessSource.h) of kCommandNameLength bytes may be a longer
// name that the kernel cut: it counts as every name on this system whose first
// kCommandNameLength bytes it is, compared in lower case ("transmission-da" counts as
// "transmission-daemon", so as "transmission-qt.exe"). A shorter one is a whole name.
//
// Plain functions over constant data; any thread.
#include <set>
#include <string>
#include <vector>

namespace qvOS {

std::string comparableName(const std::string& name);

// The comparable names on this system that count as the listed name: its own first, then the
// other names of the same client.
std::vector<std::string> namesOnThisSystem(const std::string& listed);

// The first of the listed names, in the set's order, one of whose names on this system is in
// `recorded` (comparable forms of what the system reports), or begins with one of `cut`
// (command names of kCommandNameLength bytes, in lower case); listed.end() when none is.
std::set<std::string>::const_iterator firstRecorded(const std::set<std::string>& recorded,
                                                    const std::set<std::string>& listed,
                                                    const std::set<std::string>& cut = {});

// What an enumerator recorded of the system: the names as the system reports them, and their
// comparable forms, which the listed names are looked up in. Owned by its enumerator.
class RecordedNames {
public:
    void add(const std::string& name);
    // A process's command name: a whole name, and when it is kCommandNameLength bytes long also
    // the start of a name the kernel may have cut.
    void addCommandName(const std::string& name);
    void clear();
    void swap(RecordedNames& other);
    const std::set<std::string>& names() const { return names_; }
    // The first of the listed names, in the set's order, that was recorded under one of its
    // names on this system; listed.end() when none was.
    std::set<std::string>::const_iterator first(const std::set<std::string>& listed) const {
        return firstRecorded(comparable_, listed, cut_);
    }

private:
    std::set<std::string> names_;
    std::set<std::string> comparable_;
    std::set<std::string> cut_;  // command names that may have been cut, in lower case
};

}  // namespace qvOS
