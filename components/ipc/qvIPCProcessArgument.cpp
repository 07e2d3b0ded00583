#include "qvIPCProcessArgument.h"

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
    quoted += '"';
    return quoted;
}

}  // namespace qvIPC
