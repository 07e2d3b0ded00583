#include "qvIPCProcessArgument.h"

#include <algorithm>
#include <vector>

#include "qvCORLogEscape.h"

namespace qvIPC {

ProcessArgument ProcessArgument::path(const boost::filesystem::path& path) {
    ProcessArgument argument(path.string());
    argument.isPath_ = true;
    return argument;
}

std::string ProcessArgument::logForm() const { return isPath_ ? quotedPath(text_) : text_; }

void appendArgument(ProcessArguments& arguments, const std::string& text) { arguments.emplace_back(text); }

void appendArgument(ProcessArguments& arguments, const char* text) { arguments.emplace_back(text); }

void appendArgument(ProcessArguments& arguments, const boost::filesystem::path& path) {
    arguments.push_back(ProcessArgument::path(path));
}

std::string quotedPath(const std::string& path) {
    // Escaped first, then cut: the cut bounds what the line holds, however much an escape adds
    // (four bytes for a control byte), and never splits an escape or a character. One pass into
    // one string, with the end of each character's escaped form noted.
    std::string quoted;
    quoted.reserve(path.size() + 16);
    std::vector<std::size_t> ends;
    ends.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        if (path[at] == '"' || path[at] == '&') quoted += '&';
        at = qvCOR::appendEscapedCharacter(path, at, quoted);
        ends.push_back(quoted.size());
    }
    if (quoted.size() <= kQuotedPathHead + kQuotedPathTail) return "\"" + quoted + "\"";
    // The head: the characters that end within kQuotedPathHead; the tail: those that begin
    // within the last kQuotedPathTail bytes.
    const auto headEnd = std::upper_bound(ends.begin(), ends.end(), kQuotedPathHead);
    const std::size_t head = headEnd == ends.begin() ? 0 : *(headEnd - 1);
    const std::size_t tail = *std::lower_bound(ends.begin(), ends.end(), quoted.size() - kQuotedPathTail);
    return "\"" + quoted.substr(0, head) + "\"...\"" + quoted.substr(tail) + "\" (" + std::to_string(path.size()) +
           " bytes)";
}

}  // namespace qvIPC
