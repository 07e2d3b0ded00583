#pragma once
// One argument of a child process's command line, and the builders that append them.
//
// The child receives every argument exactly as given: it is passed in an argument vector,
// never through a shell or a command line that the child would have to split again. A path
// argument also remembers that it is a path, only so that the "Launching process: " log line
// can show it the house way (in double quotes, with "&" before an embedded double quote or
// "&", control characters escaped as in every log text); that quoted form never reaches the
// child, so a path holding a blank, "&", a double quote or a line end arrives unchanged.
#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace qvIPC {

class ProcessArgument {
public:
    // A text argument, passed unchanged (implicit, so a list of texts converts).
    ProcessArgument(std::string text) : text_(std::move(text)) {}
    ProcessArgument(const char* text) : text_(text != nullptr ? text : "") {}
    // A path argument: its narrow form, passed unchanged; quoted in the log line.
    static ProcessArgument path(const boost::filesystem::path& path);

    // What the child receives.
    const std::string& text() const { return text_; }
    bool isPath() const { return isPath_; }
    // How the argument appears in the log line.
    std::string logForm() const;

    bool operator==(const ProcessArgument& other) const {
        return text_ == other.text_ && isPath_ == other.isPath_;
    }

private:
    std::string text_;
    bool isPath_ = false;
};

using ProcessArguments = std::vector<ProcessArgument>;

// The argument-list builders: each appends one argument.
void appendArgument(ProcessArguments& arguments, const std::string& text);
void appendArgument(ProcessArguments& arguments, const char* text);
void appendArgument(ProcessArguments& arguments, const boost::filesystem::path& path);
// An integer, in decimal.
template <typename Integer,
          std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
void appendArgument(ProcessArguments& arguments, Integer number) {
    arguments.emplace_back(std::to_string(number));
}

// A path's narrow form in double quotes, every double quote and "&" inside preceded by "&" and
// line ends and other control characters escaped (qvCORLogEscape.h: "\n", "\x1b"): the form
// of a path in log lines, which nothing in the path can end early or break.
//
// A path whose quoted form is longer than kQuotedPathHead + kQuotedPathTail bytes (a client may
// name one of thousands, of control bytes that escape to four each) is cut once it is escaped:
// the first and last bytes of that form, each part quoted, the path's own length after them,
//     "/home/u/aaaa"..."update/installer/QVUpdInstaller.exe" (8123 bytes)
// (cut between characters and escapes), so a line naming it stays short whatever the path
// holds; the three dots sit outside the quotes, where no path can put them.
inline constexpr std::size_t kQuotedPathHead = 192;
inline constexpr std::size_t kQuotedPathTail = 64;
std::string quotedPath(const std::string& path);

}  // namespace qvIPC
