#include "qvIPCProcessArgument.h"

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

namespace {

// The quoted form of one character of a path, escaped as the log's text (qvCORLogEscape.h): a
// double quote and "&" preceded by "&", a line end or another control character written
// readably, as the macros would, so nothing in a path can end the quoted path in the log line.
std::string quotedCharacter(std::string escaped) {
    if (escaped == "\"" || escaped == "&") escaped.insert(0, 1, '&');
    return escaped;
}

std::string joined(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string text;
    for (; from != to; ++from) text += *from;
    return text;
}

}  // namespace

std::string quotedPath(const std::string& path) {
    // Escaped first, then cut: the cut bounds what the line holds, however much an escape adds
    // (four bytes for a control byte), and never splits an escape or a character.
    std::vector<std::string> characters = qvCOR::escapedLogCharacters(path);
    std::size_t whole = 0;
    for (std::string& character : characters) {
        character = quotedCharacter(std::move(character));
        whole += character.size();
    }
    if (whole <= kQuotedPathHead + kQuotedPathTail) return "\"" + joined(characters.begin(), characters.end()) + "\"";
    auto headEnd = characters.begin();
    for (std::size_t size = 0; size + headEnd->size() <= kQuotedPathHead; ++headEnd) size += headEnd->size();
    auto tailStart = characters.end();
    for (std::size_t size = 0; size + (tailStart - 1)->size() <= kQuotedPathTail; --tailStart) {
        size += (tailStart - 1)->size();
    }
    return "\"" + joined(characters.begin(), headEnd) + "\"...\"" + joined(tailStart, characters.end()) + "\" (" +
           std::to_string(path.size()) + " bytes)";
}

}  // namespace qvIPC
