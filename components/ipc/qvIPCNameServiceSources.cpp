#include "qvIPCNameServiceSources.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace qvIPC {
namespace {

// The databases glibc 2.36 knows (nss/databases.def): a malformed line of any of them spoils the
// whole file; lines of other names are left alone.
const std::set<std::string> kKnownDatabases = {
    "aliases",  "ethers",   "group",         "group_compat", "gshadow",  "hosts",
    "initgroups", "netgroup", "networks",    "passwd",       "passwd_compat", "protocols",
    "publickey", "rpc",      "services",     "shadow",       "shadow_compat"};

// glibc's own test of a blank: isspace in the process's locale, which is this process's too.
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Where a run of characters that stops at a blank or any of `stops` ends.
std::size_t wordEnd(const std::string& line, std::size_t at, const char* stops) {
    while (at < line.size() && !blank(line[at]) && std::strchr(stops, line[at]) == nullptr) ++at;
    return at;
}

std::size_t skipBlanks(const std::string& line, std::size_t at) {
    while (at < line.size() && blank(line[at])) ++at;
    return at;
}

bool oneOf(const std::string& word, std::initializer_list<const char*> choices) {
    return std::any_of(choices.begin(), choices.end(),
                       [&word](const char* choice) { return ::strcasecmp(word.c_str(), choice) == 0; });
}

// One action item from its "[" on; where it ends, past its "]"; none when it is malformed.
std::optional<std::size_t> skipActionItem(const std::string& line, std::size_t at) {
    at = skipBlanks(line, at + 1);
    do {
        if (at < line.size() && line[at] == '!') ++at;
        std::size_t end = wordEnd(line, at, "=]");
        if (!oneOf(line.substr(at, end - at), {"success", "notfound", "unavail", "tryagain"})) return std::nullopt;
        at = skipBlanks(line, end);
        if (at >= line.size() || line[at] != '=') return std::nullopt;
        at = skipBlanks(line, at + 1);
        end = wordEnd(line, at, "=]");
        if (!oneOf(line.substr(at, end - at), {"return", "continue", "merge"})) return std::nullopt;
        at = skipBlanks(line, end);
    } while (at < line.size() && line[at] != ']');
    if (at >= line.size()) return std::nullopt;
    return at + 1;
}

// A line's sources from where they begin; none when an action item is malformed.
std::optional<std::vector<std::string>> sourcesOf(const std::string& line, std::size_t at) {
    std::vector<std::string> sources;
    for (;;) {
        at = skipBlanks(line, at);
        if (at >= line.size()) return sources;
        const std::size_t end = wordEnd(line, at, "[");
        if (end == at) return sources;  // "[" where a source belongs: glibc stops reading here
        sources.push_back(line.substr(at, end - at));
        at = skipBlanks(line, end);
        if (at < line.size() && line[at] == '[') {
            const auto past = skipActionItem(line, at);
            if (!past) return std::nullopt;
            at = *past;
        }
    }
}

}  // namespace

std::vector<std::string> NameServiceSources::asked(Database database) const {
    static const std::vector<std::string> kDefault = {"files"};
    switch (database) {
        case Database::Passwd:
            return passwd.value_or(kDefault);
        case Database::Group:
            return group.value_or(kDefault);
        case Database::Initgroups:
            return initgroups ? *initgroups : asked(Database::Group);
    }
    return {};
}

NameServiceSources readNameServiceSources(const std::string& text) {
    NameServiceSources sources;
    // Whole lines alone, their newline kept (a blank like any other): glibc drops a last line
    // that no newline ends.
    for (std::size_t lineStart = 0, lineEnd; (lineEnd = text.find('\n', lineStart)) != std::string::npos;
         lineStart = lineEnd + 1) {
        std::string line = text.substr(lineStart, lineEnd + 1 - lineStart);
        line.resize(std::min(line.size(), line.find('\0')));  // glibc reads a line as a C string

        const std::size_t nameStart = skipBlanks(line, 0);
        const std::size_t nameEnd = wordEnd(line, nameStart, ":");
        // No name, or one that ends the line (cut short by a NUL): glibc skips the line.
        if (nameEnd == nameStart || nameEnd == line.size()) continue;
        const std::string name = line.substr(nameStart, nameEnd - nameStart);
        if (kKnownDatabases.count(name) == 0) continue;
        std::size_t at = nameEnd;
        while (at < line.size() && (blank(line[at]) || line[at] == ':')) ++at;
        auto listed = sourcesOf(line, at);
        if (!listed) {
            sources.usable = false;
            continue;
        }
        if (name == "passwd") sources.passwd = std::move(listed);
        if (name == "group") sources.group = std::move(listed);
        if (name == "initgroups") sources.initgroups = std::move(listed);
    }
    return sources;
}

bool compatEntriesIn(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        while (at < text.size() && text[at] != '\n' && blank(text[at])) ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) return true;
        at = text.find('\n', at);
        if (at == std::string::npos) break;
    }
    return false;
}

Remembering remembering(const NameServiceSources& sources, const SourceFacts& facts) {
    using Database = NameServiceSources::Database;
    if (!sources.usable) return Remembering::Nothing;
    Remembering result = Remembering::Everything;
    for (const Database database : {Database::Passwd, Database::Group, Database::Initgroups}) {
        const std::vector<std::string> asked = sources.asked(database);
        if (asked.empty()) return Remembering::Nothing;
        for (const std::string& source : asked) {
            if (source == "files") continue;
            if (source == "compat" && !facts.compatEntries) continue;
            if (source != "systemd" || facts.recordsUnseen) return Remembering::Nothing;
            for (const std::string& service : facts.userRecordServices) {
                if (service == "io.systemd.NameServiceSwitch") continue;
                if (service != "io.systemd.DynamicUser") return Remembering::Nothing;
                result = Remembering::AllButDynamicUsers;
            }
        }
    }
    return result;
}

bool rememberable(Remembering remembering, uid_t uid, std::optional<gid_t> serviceGroup) {
    const auto dynamic = [](uid_t id) { return id >= kFirstDynamicId && id <= kLastDynamicId; };
    switch (remembering) {
        case Remembering::Nothing:
            return false;
        case Remembering::AllButDynamicUsers:
            return !dynamic(uid) && serviceGroup && !dynamic(*serviceGroup);
        case Remembering::Everything:
            return true;
    }
    return false;
}

}  // namespace qvIPC
