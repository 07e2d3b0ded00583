#include "qvIPCProcessArgument.h"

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

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string quotedWhole(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '&') quoted += '&';
        quoted += c;
    }
    // A line end or another control character would end the quoted path in the log line:
    // the one escape of log text (qvCORLogEscape.h) writes them readably, as the macros would.
    return qvCOR::escapedLogText(quoted) + '"';
}

}  // namespace

std::string quotedPath(const std::string& path) {
    if (path.size() <= kQuotedPathHead + kQuotedPathTail) return quotedWhole(path);
    // A character is not split (a UTF-8 sequence is at most 4 bytes): the head ends before a
    // continuation byte, the tail begins after any.
    std::size_t headEnd = kQuotedPathHead;
    for (int back = 0; back < 3 && continuationByte(path[headEnd]); ++back) --headEnd;
    std::size_t tailStart = path.size() - kQuotedPathTail;
    for (int ahead = 0; ahead < 3 && continuationByte(path[tailStart]); ++ahead) ++tailStart;
    return quotedWhole(path.substr(0, headEnd)) + "..." + quotedWhole(path.substr(tailStart)) + " (" +
           std::to_string(path.size()) + " bytes)";
}

}  // namespace qvIPC
