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

std::string quotedPath(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '&') quoted += '&';
        quoted += c;
    }
    // A line end or another control character would end the quoted path in the log line:
    // the one escape of log text (qvCORLogEscape.h) writes them readably, as the macros would.
    return qvCOR::escapedLogText(quoted) + '"';
}

}  // namespace qvIPC
