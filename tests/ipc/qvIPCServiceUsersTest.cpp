// When the service's decisions about its users may be remembered: nsswitch.conf read as glibc
// reads it (each spelling as glibc 2.36 takes it), which sources qualify, the watched files'
// states that tell a change, and the table that watches them.
#include "qvIPCNameServiceSources.h"
#include "qvIPCServiceUsers.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTNoDescriptorFree.h"
#include "qvTESTPrivateMounts.h"
#include "qvTESTTempFolder.h"

using qvIPC::Remembering;
using qvIPC::ServiceUsers;
using qvIPC::SourceFacts;

namespace {

const char kDebian[] =
    "# /etc/nsswitch.conf\n"
    "#\n"
    "# Example configuration of GNU Name Service Switch functionality.\n"
    "passwd:         files systemd\n"
    "group:          files systemd\n"
    "shadow:         files systemd\n"
    "gshadow:        files systemd\n"
    "\n"
    "hosts:          files dns\n"
    "networks:       files\n"
    "\n"
    "protocols:      db files\n"
    "services:       db files\n"
    "ethers:         db files\n"
    "rpc:            db files\n"
    "\n"
    "netgroup:       nis\n";

const char* nameOf(Remembering remembering) {
    switch (remembering) {
        case Remembering::Nothing:
            return "Nothing";
        case Remembering::AllButDynamicUsers:
            return "AllButDynamicUsers";
        case Remembering::Everything:
            return "Everything";
    }
    return "?";
}

SourceFacts noFacts() { return {}; }
SourceFacts services(std::vector<std::string> names) {
    SourceFacts facts;
    facts.userRecordServices = std::move(names);
    return facts;
}
SourceFacts compatEntries() {
    SourceFacts facts;
    facts.compatEntries = true;
    return facts;
}
SourceFacts recordsUnseen() {
    SourceFacts facts;
    facts.recordsUnseen = true;
    return facts;
}

}  // namespace

TEST(NameServiceSources, EachSpellingAsGlibcReadsIt) {
    struct Case {
        const char* name;
        std::string text;
        SourceFacts facts;
        Remembering expected;
    };
    const std::string files = "passwd: files\ngroup: files\n";
    const Case cases[] = {
        {"Debian's own", kDebian, noFacts(), Remembering::Everything},
        {"a directory after files, spaced", "passwd: files\ngroup: files ldap\n", noFacts(), Remembering::Nothing},
        {"a directory after files, unspaced", "passwd: files\ngroup:files ldap\n", noFacts(), Remembering::Nothing},
        {"a directory, the name spaced from its colon",
         "passwd: files\ngroup : files sss\n", noFacts(), Remembering::Nothing},
        {"a directory, no colon at all", "passwd: files\ngroup files ldap\n", noFacts(), Remembering::Nothing},
        {"a directory for users alone", "passwd:files sss\ngroup: files\n", noFacts(), Remembering::Nothing},
        {"tabs", "passwd:\tfiles\tsystemd\ngroup:\tfiles\tsystemd\n", noFacts(), Remembering::Everything},
        {"tabs and a directory", "passwd:\tfiles\ngroup:\tfiles\tldap\n", noFacts(), Remembering::Nothing},
        {"carriage returns", "passwd: files\r\ngroup: files\r\n", noFacts(), Remembering::Everything},
        {"a commented-out directory",
         files + "#group: files ldap\n  # initgroups: ldap\n", noFacts(), Remembering::Everything},
        {"a \"#\" after the sources is a source to glibc",
         "passwd: files\ngroup: files # ldap\n", noFacts(), Remembering::Nothing},
        {"an action item, then a directory",
         "passwd: files\ngroup: files [NOTFOUND=return] ldap\n", noFacts(), Remembering::Nothing},
        {"an action item spaced inside, then a directory",
         "passwd: files\ngroup: files [ NOTFOUND = return ] ldap\n", noFacts(), Remembering::Nothing},
        {"an action item unspaced between sources",
         "passwd: files[NOTFOUND=return]ldap\ngroup: files\n", noFacts(), Remembering::Nothing},
        {"action items between watched sources",
         "passwd: files [ !UNAVAIL = return  tryagain=continue ] systemd\ngroup: files [SUCCESS=merge] systemd\n",
         noFacts(), Remembering::Everything},
        {"a second action item where a source belongs ends the list",
         "passwd: files\ngroup: files [NOTFOUND=continue] [NOTFOUND=continue] ldap\n", noFacts(),
         Remembering::Everything},
        {"a malformed action item spoils the file",
         "passwd: files\ngroup: files [NOTFOUND=bogus] systemd\n", noFacts(), Remembering::Nothing},
        {"an empty action item spoils the file",
         "passwd: files\ngroup: files\nhosts: files [] dns\n", noFacts(), Remembering::Nothing},
        {"an unclosed action item spoils the file",
         "passwd: files\ngroup: files [NOTFOUND=return\n", noFacts(), Remembering::Nothing},
        {"another program's database is not glibc's",
         files + "sudoers: files ldap [bogus]\n", noFacts(), Remembering::Everything},
        {"a database's name is read as written", files + "GROUP: ldap\n", noFacts(), Remembering::Everything},
        {"a database with no source", "passwd: files\ngroup:\n", noFacts(), Remembering::Nothing},
        {"a second line for the database counts, a directory",
         "passwd: files\ngroup: files\ngroup: files ldap\n", noFacts(), Remembering::Nothing},
        {"a second line for the database counts, files",
         "passwd: files\ngroup: ldap\ngroup: files\n", noFacts(), Remembering::Everything},
        {"a directory for group lists", files + "initgroups: files ldap\n", noFacts(), Remembering::Nothing},
        {"a directory for groups, group lists on files",
         "passwd: files\ngroup: ldap\ninitgroups: files\n", noFacts(), Remembering::Nothing},
        {"group lists without a line follow the group line, not compat",
         files, compatEntries(), Remembering::Everything},
        {"compat reading its files alone", "passwd: compat\ngroup: compat\n", noFacts(), Remembering::Everything},
        {"compat with + or - entries", "passwd: compat\ngroup: compat\n", compatEntries(), Remembering::Nothing},
        {"no line: glibc's files", "hosts: files dns\n", noFacts(), Remembering::Everything},
        {"no line: files, not compat, whatever + entries", "hosts: files dns\n", compatEntries(),
         Remembering::Everything},
        {"an unterminated last line is dropped, a directory stays",
         "passwd: files\ngroup: files ldap\ngroup: files systemd", noFacts(), Remembering::Nothing},
        {"an unterminated last line is dropped, files stay", "passwd: files\ngroup: files\ngroup: ldap", noFacts(),
         Remembering::Everything},
        {"a NUL ends a line: a name it cuts short skips the line",
         std::string("passwd: files\ngroup: files\ngroup\0: ldap\n", 40), noFacts(), Remembering::Everything},
        {"a malformed passwd_compat line spoils the file", files + "passwd_compat: nis [NOTFOUND=bogus]\n", noFacts(),
         Remembering::Nothing},
        {"systemd with no user-record service", kDebian, services({}), Remembering::Everything},
        {"systemd with the name service served back alone",
         kDebian, services({"io.systemd.NameServiceSwitch"}), Remembering::Everything},
        {"systemd with systemd-homed answering", kDebian, services({"io.systemd.Home"}), Remembering::Nothing},
        {"systemd with userdbd's multiplexer",
         kDebian, services({"io.systemd.Multiplexer", "io.systemd.NameServiceSwitch"}), Remembering::Nothing},
        {"systemd with dynamic users",
         kDebian, services({"io.systemd.DynamicUser"}), Remembering::AllButDynamicUsers},
        {"systemd with its records unseen", kDebian, recordsUnseen(), Remembering::Nothing},
        {"files alone, whatever systemd serves", files, services({"io.systemd.Home"}), Remembering::Everything},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(nameOf(c.expected), nameOf(qvIPC::remembering(qvIPC::readNameServiceSources(c.text), c.facts)))
            << c.name;
    }
}

// compat's "+" and "-" entries as glibc's compat module honours them (each tried with glibc 2.36:
// a "+nobody" entry brings nobody from passwd_compat's source, a "-nobody" entry keeps it out):
// after any blanks, in /etc/passwd and /etc/group alike, on any line.
TEST(NameServiceSources, CompatEntriesAsGlibcFindsThem) {
    struct Case {
        const char* name;
        std::string text;
        bool entries;
    };
    const Case cases[] = {
        {"a + entry", "root:x:0:0:root:/root:/bin/sh\n+\n", true},
        {"a - entry", "-nobody\n", true},
        {"after spaces", "root:x:0:0:root:/root:/bin/sh\n  +alice\n", true},
        {"after a tab", "\t-bob\n", true},
        {"after a vertical tab", "\v+@staff\n", true},
        {"after a form feed", "\f+\n", true},
        {"after a carriage return", "\r-carol\n", true},
        {"after blanks of every kind", " \t\v\f\r+dave\n", true},
        {"on a last line without a newline", "root:x:0:\n +", true},
        {"a comment", "#+alice\n# -bob\n", false},
        {"inside a line", "alice:x:1000:1000:+:/home/alice:/bin/sh\nstaff:x:50:-\n", false},
        {"no entries", "root:x:0:0:root:/root:/bin/sh\n\n   \n", false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entries, qvIPC::compatEntriesIn(c.text)) << c.name;
}

namespace {

// What glibc itself asks for one database: the modules it loads for a name no source has (LD_DEBUG
// names each library it looks for; "files" is built into glibc and loads none), and whether a
// name only /etc/passwd and /etc/group hold is found ("files" was asked).
struct Asked {
    bool files = false;
    std::vector<std::string> modules;
    bool operator==(const Asked& other) const { return files == other.files && modules == other.modules; }
};

std::ostream& operator<<(std::ostream& out, const Asked& asked) {
    out << (asked.files ? "files" : "no files") << ", modules:";
    for (const std::string& module : asked.modules) out << " " << module;
    return out;
}

const char kOracleUser[] = "qvoracle";
const char kOracleGroup[] = "qvoraclegroup";
const char kOracleGid[] = "59991";

Asked glibcAsks(const std::string& database) {
    Asked asked;
    std::string output;
    qvTEST::ChildProcess::run({"/usr/bin/env", "LD_DEBUG=libs", "getent", database, "qvnosuchname"}, &output);
    std::istringstream lines(output);
    const std::string mark = "find library=libnss_";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const std::size_t start = at + mark.size();
        const std::string module = line.substr(start, line.find(".so.", start) - start);
        if (asked.modules.empty() || asked.modules.back() != module) asked.modules.push_back(module);
    }
    const std::string present = database == "group" ? kOracleGroup : kOracleUser;
    std::string found;
    qvTEST::ChildProcess::run({"getent", database, present}, &found);
    asked.files = database == "initgroups" ? found.find(kOracleGid) != std::string::npos
                                           : found.find(present + ":") == 0;
    return asked;
}

// The same as the reading says it. An unusable file fails every look-up but getgrouplist's,
// which asks "files" alone then.
Asked readAsks(const qvIPC::NameServiceSources& read, qvIPC::NameServiceSources::Database database) {
    Asked asked;
    if (!read.usable) {
        asked.files = database == qvIPC::NameServiceSources::Database::Initgroups;
        return asked;
    }
    for (const std::string& source : read.asked(database)) {
        if (source == "files") {
            asked.files = true;
        } else if (std::find(asked.modules.begin(), asked.modules.end(), source) == asked.modules.end()) {
            asked.modules.push_back(source);
        }
    }
    return asked;
}

}  // namespace

// The reading against glibc itself: for each spelling, nsswitch.conf written so in a mount
// namespace of the test's own, glibc's getent asks exactly the sources the reading says, for
// users, groups and group lists. (Spellings whose action items end a look-up early are left to
// the table above: the sources after such an item are asked only when that status comes.)
TEST(NameServiceSources, GlibcAsksTheSourcesAsRead) {
    if (!qvTEST::insidePrivateMounts()) {
        qvTEST::TempFolder temp;
        const auto nsswitch = temp.write("nsswitch.conf", kDebian);
        const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{nsswitch.string(), "/etc/nsswitch.conf"}});
        QV_SKIP_IF_MISSING(run.missing);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    std::ofstream("/etc/passwd", std::ios::app) << kOracleUser << ":x:59990:59990::/:/bin/false\n";
    std::ofstream("/etc/group", std::ios::app) << kOracleGroup << ":x:" << kOracleGid << ":" << kOracleUser << "\n";
    const std::string files = "passwd: files\ngroup: files\n";
    const std::string spellings[] = {
        kDebian,
        "passwd: files\ngroup:files ldap\n",
        "passwd: files\ngroup : files sss\n",
        "passwd: files\ngroup files ldap\n",
        "passwd:\tfiles\tsystemd\ngroup:\tfiles\tldap\n",
        "passwd: files\r\ngroup: files\r\n",
        files + "#group: files ldap\n  # initgroups: ldap\n",
        "passwd: files\ngroup: files # ldap\n",
        "passwd: files\ngroup: files [ NOTFOUND = continue ] ldap\n",
        "passwd: files\ngroup: files [NOTFOUND=continue] [NOTFOUND=continue] ldap\n",
        "passwd: files\ngroup: files [NOTFOUND=bogus] systemd\n",
        "passwd: files\ngroup: files\nhosts: files [] dns\n",
        "passwd: files\ngroup: files [NOTFOUND=return\n",
        files + "sudoers: files ldap [bogus]\n",
        files + "GROUP: ldap\n",
        "passwd: files\ngroup:\n",
        "passwd: files\ngroup: ldap\ngroup: files\n",
        files + "initgroups: files ldap\n",
        "passwd: files\ngroup: ldap\ninitgroups: files\n",
        "hosts: files dns\n",
        "",
        "passwd: files\ngroup: files ldap\ngroup: files systemd",
        "passwd: files\ngroup: files\ngroup: ldap",
        std::string("passwd: files\ngroup: files\0 ldap\n", 33),
        std::string("passwd: files\ngroup: files\ngroup\0: ldap\n", 40),
        files + "passwd_compat: nis [NOTFOUND=bogus]\n",
    };
    using Database = qvIPC::NameServiceSources::Database;
    const std::pair<const char*, Database> databases[] = {
        {"passwd", Database::Passwd}, {"group", Database::Group}, {"initgroups", Database::Initgroups}};
    for (const std::string& text : spellings) {
        std::ofstream("/etc/nsswitch.conf", std::ios::trunc | std::ios::binary) << text;
        const qvIPC::NameServiceSources read = qvIPC::readNameServiceSources(text);
        for (const auto& [name, database] : databases) {
            EXPECT_EQ(glibcAsks(name), readAsks(read, database)) << name << " under \"" << text << "\"";
        }
    }
}

// With the service manager's dynamic users answering, a decision stands only where none of them
// takes part.
TEST(NameServiceSources, DynamicUsersDecisionsAreNotRemembered) {
    struct Case {
        const char* name;
        uid_t uid;
        std::optional<gid_t> group;
        bool remembered;
    };
    const Case cases[] = {
        {"a user and group of the machine's", 1000, 998, true},
        {"the first dynamic uid", qvIPC::kFirstDynamicId, 998, false},
        {"the last dynamic uid", qvIPC::kLastDynamicId, 998, false},
        {"past the dynamic range", qvIPC::kLastDynamicId + 1, 998, true},
        {"a dynamic service group", 1000, qvIPC::kFirstDynamicId + 5, false},
        {"no service group: a unit may bring one", 1000, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.remembered, qvIPC::rememberable(Remembering::AllButDynamicUsers, c.uid, c.group)) << c.name;
        EXPECT_TRUE(qvIPC::rememberable(Remembering::Everything, c.uid, c.group)) << c.name;
        EXPECT_FALSE(qvIPC::rememberable(Remembering::Nothing, c.uid, c.group)) << c.name;
    }
}

// Any field of a watched file's state that moves is a change.
TEST(ServiceUsersFileState, EachFieldTellsAChange) {
    ServiceUsers::FileState before;
    before.device = 2049;
    before.inode = 1312;
    before.size = 1024;
    before.modified = 1700000000000000000LL;
    before.changed = 1700000000000000001LL;
    struct Case {
        const char* name;
        void (*change)(ServiceUsers::FileState&);
    };
    const Case cases[] = {
        {"another device", [](ServiceUsers::FileState& s) { ++s.device; }},
        {"another inode (a new file renamed over)", [](ServiceUsers::FileState& s) { ++s.inode; }},
        {"another size", [](ServiceUsers::FileState& s) { --s.size; }},
        {"another modification time", [](ServiceUsers::FileState& s) { ++s.modified; }},
        {"another change time (owner or mode)", [](ServiceUsers::FileState& s) { ++s.changed; }},
    };
    EXPECT_TRUE(before == ServiceUsers::FileState(before));
    for (const Case& c : cases) {
        ServiceUsers::FileState after = before;
        c.change(after);
        EXPECT_FALSE(after == before) << c.name;
        EXPECT_TRUE(after != before) << c.name;
    }
}

// A file's state as read: a change of mode moves its change time alone, and that is a change.
TEST(ServiceUsersFileState, AChangeOfModeAloneIsAChange) {
    qvTEST::TempFolder temp;
    const auto file = temp.write("group", "quenvar:x:998:alice\n");
    const ServiceUsers::FileState before = ServiceUsers::FileState::of(file.string());
    ASSERT_NE(0u, before.inode);
    // The file's times come from the kernel's coarse clock: the next change is at its next tick.
    timespec written{}, now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &written);
    do ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (now.tv_sec == written.tv_sec && now.tv_nsec == written.tv_nsec);
    ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
    const ServiceUsers::FileState after = ServiceUsers::FileState::of(file.string());
    EXPECT_EQ(before.modified, after.modified);
    EXPECT_NE(before.changed, after.changed);
    EXPECT_FALSE(after == before);
    EXPECT_EQ(0u, ServiceUsers::FileState::of((temp.path() / "none").string()).inode);
}

// The real table under Debian's "files systemd", in a mount namespace of the test's own with
// /run a folder of its own: a user-record service's socket appearing stops the remembering, the
// service manager's dynamic users alone narrow it, and a record file of systemd's rewritten in
// place (its folder unchanged) is a change that forgets what was decided.
TEST(ServiceUsersWatch, UserRecordServicesAndRecordFilesAreSeen) {
    if (!qvTEST::insidePrivateMounts()) {
        qvTEST::TempFolder temp;
        const auto nsswitch =
            temp.write("nsswitch.conf", "passwd:         files systemd\ngroup:          files systemd\n");
        const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{nsswitch.string(), "/etc/nsswitch.conf"}});
        QV_SKIP_IF_MISSING(run.missing);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    ASSERT_EQ(0, ::mount("qvtest", "/run", "tmpfs", 0, "mode=0755")) << std::strerror(errno);
    const boost::filesystem::path services = "/run/systemd/userdb", records = "/run/userdb";
    boost::filesystem::create_directories(services);
    boost::filesystem::create_directories(records);
    const auto place = [](const boost::filesystem::path& file, const std::string& text) {
        std::ofstream(file.string(), std::ios::trunc) << text;
    };
    place(records / "someone.user", "{\"userName\":\"someone\"}");
    ServiceUsers users;
    const auto decide = [&users](uid_t uid) { users.member(uid, "root"); };

    decide(0);
    decide(1);
    EXPECT_STREQ("Everything", nameOf(users.remembering()));
    EXPECT_EQ(2u, users.remembered());

    place(records / "someone.user", "{\"userName\":\"someone\",\"memberOf\":[\"root\"]}");
    decide(0);
    EXPECT_EQ(1u, users.remembered()) << "a record file rewritten in place";

    place(services / "io.systemd.Home", "");
    decide(0);
    EXPECT_STREQ("Nothing", nameOf(users.remembering())) << "systemd-homed's socket";
    EXPECT_EQ(0u, users.remembered());

    boost::filesystem::remove(services / "io.systemd.Home");
    place(services / "io.systemd.DynamicUser", "");
    decide(0);
    decide(qvIPC::kFirstDynamicId);
    EXPECT_STREQ("AllButDynamicUsers", nameOf(users.remembering()));
    EXPECT_EQ(1u, users.remembered()) << "the dynamic uid's decision is not kept";
}

namespace {

constexpr uid_t kNobody = 65534;

// Runs the current test again in a mount namespace of its own with nsswitch.conf saying this
// and /run a folder of its own (made by the test there).
#define QV_RUN_WITH_NSSWITCH(text)                                                                       \
    if (!qvTEST::insidePrivateMounts()) {                                                                \
        qvTEST::TempFolder temp;                                                                         \
        const auto nsswitch = temp.write("nsswitch.conf", (text));                                       \
        const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{nsswitch.string(), "/etc/nsswitch.conf"}}); \
        QV_SKIP_IF_MISSING(run.missing);                                                                 \
        EXPECT_TRUE(run.passed) << run.output;                                                           \
        return;                                                                                          \
    }                                                                                                    \
    ASSERT_EQ(0, ::mount("qvtest", "/run", "tmpfs", 0, "mode=0755")) << std::strerror(errno)

// /etc/passwd as a folder for the while: nss-files opens it and fails reading it (EISDIR).
class PasswdUnreadable {
public:
    PasswdUnreadable() {
        boost::filesystem::rename("/etc/passwd", "/etc/passwd.qvtest");
        boost::filesystem::create_directory("/etc/passwd");
    }
    ~PasswdUnreadable() {
        boost::filesystem::remove("/etc/passwd");
        boost::filesystem::rename("/etc/passwd.qvtest", "/etc/passwd");
    }
};

}  // namespace

// A decision made while the process has no descriptor free fails, says so, and is not kept: the
// member is let in once descriptors are free again, the databases unchanged.
TEST(ServiceUsersFailures, ALookUpOutOfDescriptorsIsNotRemembered) {
    QV_RUN_WITH_NSSWITCH("passwd: files\ngroup: files\n");
    ServiceUsers users;
    std::string why;
    EXPECT_FALSE(users.member(kNobody, "root", &why));
    EXPECT_EQ("the user is not a member of the service group \"root\"", why);
    ASSERT_EQ(1u, users.remembered());
    {
        const qvTEST::NoDescriptorFree shortage;
        EXPECT_FALSE(users.member(0, "root", &why));
        EXPECT_EQ("could not look up the service group \"root\": Too many open files", why);
        EXPECT_EQ(1u, users.remembered()) << "the failure is not kept";
        EXPECT_STREQ("Everything", nameOf(users.remembering()));
    }
    EXPECT_TRUE(users.member(0, "root", &why)) << why;
    EXPECT_EQ(2u, users.remembered());
}

// A failure after the service group was found is no "not a member"; and where glibc answers
// "no such user" because the source before the last failed ("files" cannot read /etc/passwd,
// "systemd" has no such user), that answer is not kept either.
TEST(ServiceUsersFailures, AFailureAfterTheGroupWasFoundIsNotRemembered) {
    QV_RUN_WITH_NSSWITCH("passwd: files\ngroup: files\n");
    ServiceUsers users;
    std::string why;
    {
        const PasswdUnreadable unreadable;
        EXPECT_FALSE(users.member(1, "root", &why));
        EXPECT_EQ("could not look up uid 1: Is a directory", why);
        EXPECT_EQ(0u, users.remembered());
        std::ofstream("/etc/nsswitch.conf", std::ios::trunc) << "passwd: files systemd\ngroup: files systemd\n";
        EXPECT_FALSE(users.member(1, "root", &why));
        EXPECT_EQ("uid 1 is no user of this machine", why);
        EXPECT_STREQ("Everything", nameOf(users.remembering()));
        EXPECT_EQ(0u, users.remembered()) << "glibc's none may hide a failed source";
    }
    EXPECT_FALSE(users.member(1, "root", &why));
    EXPECT_EQ("the user is not a member of the service group \"root\"", why);
    EXPECT_EQ(1u, users.remembered());
}

// Every change of systemd's records is seen without reading every record file at each decision
// (qvIPCNameServiceWatch.h): a record folder that appears later, its files rewritten in place or
// given another mode, a link to a record outside its folder (the record rewritten, a link on the
// way pointed elsewhere), a record with a second name changed through the other, a folder
// mounted over; a decision with nothing changed stays.
TEST(ServiceUsersWatch, EveryChangeOfTheRecordsIsSeen) {
    QV_RUN_WITH_NSSWITCH("passwd: files systemd\ngroup: files systemd\n");
    namespace fs = boost::filesystem;
    const fs::path records = "/run/userdb", host = "/run/host/userdb", elsewhere = "/run/elsewhere";
    fs::create_directories(records);
    fs::create_directories(elsewhere);
    const auto place = [](const fs::path& file, const std::string& text) {
        std::ofstream(file.string(), std::ios::trunc) << text;
    };
    place(elsewhere / "linked.user", "{\"userName\":\"linked\"}");
    place(elsewhere / "other.user", "{\"userName\":\"other\"}");
    fs::create_symlink("linked.user", elsewhere / "hop.user");
    place(records / "named.user", "{\"userName\":\"named\"}");
    ServiceUsers users;
    struct Step {
        const char* name;
        std::function<void()> change;
        bool forgotten;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, false},
        {"a record folder appears", [&] { fs::create_directories(host); }, true},
        {"a record placed in it", [&] { place(host / "new.user", "{\"userName\":\"new\"}"); }, true},
        {"that record rewritten in place", [&] { place(host / "new.user", "{\"userName\":\"new\",\"uid\":1}"); }, true},
        {"its mode changed", [&] { fs::permissions(host / "new.user", fs::owner_read); }, true},
        {"a link to a record elsewhere, through a link there",
         [&] { fs::create_symlink(elsewhere / "hop.user", records / "l.user"); }, true},
        {"the linked record rewritten in place",
         [&] { place(elsewhere / "linked.user", "{\"userName\":\"linked\",\"uid\":2}"); }, true},
        {"the link on the way pointed elsewhere",
         [&] {
             fs::remove(elsewhere / "hop.user");
             fs::create_symlink("other.user", elsewhere / "hop.user");
         },
         true},
        {"a second name for a record", [&] { fs::create_hard_link(records / "named.user", elsewhere / "named"); },
         true},
        {"the record rewritten through it", [&] { place(elsewhere / "named", "{\"userName\":\"named\",\"uid\":3}"); },
         true},
        {"a link to a record in the folder", [&] { fs::create_symlink("named.user", records / "3.user"); }, true},
        {"the folder mounted over",
         [&] { ASSERT_EQ(0, ::mount("qvtest", records.c_str(), "tmpfs", 0, "mode=0755")) << std::strerror(errno); },
         true},
        {"a record placed in the mounted folder", [&] { place(records / "m.user", "{\"userName\":\"m\"}"); }, true},
        {"that record rewritten in place", [&] { place(records / "m.user", "{\"userName\":\"m\",\"uid\":4}"); }, true},
        {"nothing changed again", [] {}, false},
    };
    for (const Step& step : steps) {
        users.member(0, "root");
        users.member(kNobody, "root");
        ASSERT_EQ(2u, users.remembered()) << "before: " << step.name;
        step.change();
        users.member(0, "root");
        EXPECT_EQ(step.forgotten ? 1u : 2u, users.remembered()) << step.name;
        EXPECT_STREQ("Everything", nameOf(users.remembering())) << step.name;
    }
}

// Where the record folders cannot be watched whole, nothing is remembered: a folder beyond
// kMostRecordFiles entries, and a change met while the process has no descriptor for a new watch.
// Once they can be, decisions are remembered again.
TEST(ServiceUsersWatch, RecordsThatCannotBeWatchedKeepNothing) {
    QV_RUN_WITH_NSSWITCH("passwd: files systemd\ngroup: files systemd\n");
    namespace fs = boost::filesystem;
    const fs::path records = "/run/userdb";
    fs::create_directories(records);
    ServiceUsers users;
    users.member(0, "root");
    ASSERT_EQ(1u, users.remembered());
    {
        const qvTEST::NoDescriptorFree shortage;
        fs::create_directories("/run/host/userdb");
        users.member(0, "root");
        EXPECT_STREQ("Nothing", nameOf(users.remembering())) << "no descriptor for the new watch";
        EXPECT_EQ(0u, users.remembered());
    }
    fs::remove("/run/host/userdb");
    users.member(0, "root");
    EXPECT_STREQ("Everything", nameOf(users.remembering()));
    EXPECT_EQ(1u, users.remembered());
    for (std::size_t i = 0; i <= qvIPC::kMostRecordFiles; ++i) {
        std::ofstream((records / ("r" + std::to_string(i) + ".user")).string());
    }
    users.member(0, "root");
    EXPECT_STREQ("Nothing", nameOf(users.remembering())) << "a folder beyond the bound";
    EXPECT_EQ(0u, users.remembered());
    fs::remove(records / "r0.user");
    users.member(0, "root");
    EXPECT_STREQ("Everything", nameOf(users.remembering())) << "back within it";
}
