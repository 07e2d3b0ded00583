#pragma once
// qvIPC::NameServiceSources: which sources the name service asks for users (passwd), groups
// (group) and a user's groups (initgroups), read from nsswitch.conf as glibc reads it, and
// whether a decision made from their answers may be remembered until a watched file changes
// (qvIPCServiceUsers.h).
//
// The file as glibc (2.33 and later, nss_database.c and nss_action_parse.c; what glibc 2.36 here
// does with each spelling was tried, and the tests ask it again) reads it, one line at a time:
//   - Only lines a newline ends: a last line without one is dropped (getline meets the end of
//     the file with it). A line is a C string to glibc: a NUL ends it.
//   - Leading blanks are skipped (blanks are isspace's: space, tab, newline, \v, \f, \r). The
//     database's name ends at a blank or a colon; then every blank and colon is skipped
//     ("group:files", "group : files", "group files" alike). A line whose name is no database
//     glibc knows is left alone: a comment ("#group: ldap" names the database "#group"),
//     sudoers, automount. Names are compared as written ("GROUP" is none).
//   - Then sources and action items: a source is a run of characters up to a blank or "["; an
//     action item follows a source: "[", blanks allowed anywhere inside, one or more
//     "[!]STATUS = ACTION" (STATUS success, notfound, unavail, tryagain; ACTION return,
//     continue, merge; any case), "]". A "#" after the database's name starts no comment: it is
//     read as a source ("files # ldap" asks a source "#" and then ldap).
//   - Where a source is expected and "[" stands, the list ends there and the rest is ignored.
//     A malformed action item ("[NOTFOUND=bogus]", "[]", an unclosed "[") in any known database's
//     line (passwd_compat and group_compat among them) makes the whole file unusable: glibc then
//     answers no look-up of users or groups at all (getgrouplist asks "files" alone).
//   - A later line for the same database replaces an earlier one (the last one counts).
//   - Without a passwd or group line, glibc asks "files" (Debian builds it without the old NIS
//     libraries, so not "compat [NOTFOUND=return] files"); without an initgroups line,
//     getgrouplist asks the group line's sources. A missing file is all defaults.
//
// compat honours a "+" or "-" entry wherever a line's first character after its blanks (as
// above) is one, in /etc/passwd and /etc/group alike (" +alice", "\t-@staff"); a line that
// begins otherwise ("#+alice") is no such entry. compatEntriesIn reads them so.
//
// Which sources qualify, that is, whose every change to what they answer shows in a file the
// service watches (qvIPCServiceUsers.h lists them):
//   files     /etc/passwd and /etc/group, nothing else.
//   compat    the same files, while neither holds a "+" or "-" entry (those pull users and
//             groups from NIS or the passwd_compat/group_compat sources, which change unseen).
//   systemd   the records of systemd's drop-in folders (watched, each record file too), root
//             and nobody (always the same), and whatever a user-record service answers on a
//             socket in /run/systemd/userdb: those records (systemd-homed's users, systemd-machined's
//             containers, userdbd's multiplexer of them all) change without any file changing,
//             so systemd qualifies only while no such socket is there, but two:
//               io.systemd.NameServiceSwitch  the name service itself, served back by userdbd;
//                                             nss-systemd never asks it (it would ask itself)
//               io.systemd.DynamicUser        the service manager's dynamic users, which come
//                                             and go with their units: their uids and gids are
//                                             kFirstDynamicId..kLastDynamicId alone, and they
//                                             belong to no group but their own; while it answers,
//                                             no decision about a uid of that range, a service
//                                             group of that range, or a service group that does
//                                             not exist (a unit may bring one of its name) is
//                                             remembered
//   anything else (ldap, sss, nis, winbind, a "#" read as a source, a module one may install
//   later) qualifies never: a directory's records change where no file here shows it.
// Where the reading is unsure, nothing is remembered: a database with no source at all, an
// unusable file, and what the service cannot read itself (qvIPCServiceUsers.cpp gathers the
// facts: nsswitch.conf there but unreadable; /etc/passwd or /etc/group unreadable, taken as
// holding compat's entries; /run/systemd/userdb unlistable, a record folder holding more than
// kMostRecordFiles files or whose changes cannot be watched, taken as systemd's records unseen).
//
// Pure functions; any thread.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvIPC {

// systemd's range of dynamic users and groups (its uid and gid allocation).
inline constexpr uid_t kFirstDynamicId = 61184;
inline constexpr uid_t kLastDynamicId = 65519;
// Files in one of systemd's record folders beyond which the folders are not watched.
inline constexpr std::size_t kMostRecordFiles = 4096;

struct NameServiceSources {
    enum class Database { Passwd, Group, Initgroups };

    bool usable = true;  // false: a known database's line does not parse; every look-up fails
    // The sources each database's line names, in order (none: there is no line).
    std::optional<std::vector<std::string>> passwd, group, initgroups;

    // The sources a look-up of the database asks, glibc's defaults where there is no line.
    std::vector<std::string> asked(Database database) const;
};

// nsswitch.conf's text read as glibc reads it.
NameServiceSources readNameServiceSources(const std::string& text);

// Whether the text of /etc/passwd or /etc/group holds a compat "+" or "-" entry, as glibc's
// compat module finds them.
bool compatEntriesIn(const std::string& text);

// What the sources read besides nsswitch.conf.
struct SourceFacts {
    bool compatEntries = false;                   // a "+" or "-" entry in /etc/passwd or /etc/group
    std::vector<std::string> userRecordServices;  // the names in /run/systemd/userdb
    bool recordsUnseen = false;                   // systemd's records cannot all be watched (above)
};

enum class Remembering {
    Nothing,            // every decision is looked up
    AllButDynamicUsers, // all but those about systemd's dynamic users and groups (see above)
    Everything,
};

Remembering remembering(const NameServiceSources& sources, const SourceFacts& facts);

// Whether a decision about the uid, for a service group that exists (with its gid) or does not,
// may be remembered.
bool rememberable(Remembering remembering, uid_t uid, std::optional<gid_t> serviceGroup);

}  // namespace qvIPC
