#include "qvOVPNModelLogLine.h"

#include <charconv>
#include <vector>

namespace qvOVPN {
namespace Model {
namespace Log {
namespace {

// Splits at every ",", keeping empty fields ("a,,b," gives four fields).
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', begin);
        if (comma == std::string::npos) {
            fields.push_back(text.substr(begin));
            return fields;
        }
        fields.push_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

// An optional "+" or "-", then decimal digits only, within the range of int64_t.
bool parseTime(const std::string& field, int64_t& time) {
    const char* first = field.data();
    const char* last = field.data() + field.size();
    const bool plus = first != last && *first == '+';
    if (plus) ++first;  // from_chars accepts "-" but not "+"
    const char* digits = (!plus && first != last && *first == '-') ? first + 1 : first;
    if (digits == last || *digits < '0' || *digits > '9') return false;
    const auto result = std::from_chars(first, last, time);
    return result.ec == std::errc() && result.ptr == last;
}

}  // namespace

Line::Line(const std::string& text, bool& ok) { ok = parse(text, *this); }

uint32_t flagForLetter(char letter) {
    switch (letter) {
        case 'F': return Fatal;
        case 'N': return NonFatal;
        case 'I': return Info;
        case 'W': return Warning;
        case 'D': return Debug;
        default: return 0;
    }
}

bool parse(const std::string& text, Line& line) {
    const std::vector<std::string> fields = splitFields(text);
    if (fields.size() < 3) return false;
    int64_t time = 0;
    if (!parseTime(fields[0], time)) return false;
    uint32_t flags = 0;
    for (const char letter : fields[1]) flags |= flagForLetter(letter);
    // The message is everything after the second comma, exactly as sent.
    const std::string::size_type messageStart = fields[0].size() + 1 + fields[1].size() + 1;
    line.time = time;
    line.flags = flags;
    line.message = text.substr(messageStart);
    return true;
}

std::string maskCredentialEcho(const std::string& message) {
    static const char* const kEchoes[] = {"CMD 'username", "CMD 'password"};
    for (const char* echo : kEchoes) {
        const std::string::size_type at = message.find(echo);
        if (at == std::string::npos) continue;
        return message.substr(0, at + std::char_traits<char>::length(echo)) + " [...]'";
    }
    // "Options error: Parameter at <file>:<line> is too long (<n> chars max): <the word>"
    static const std::string kTooLong = " is too long (";
    static const std::string kQuoted = " chars max): ";
    const std::string::size_type tooLong = message.find(kTooLong);
    if (tooLong != std::string::npos) {
        const std::string::size_type quoted = message.find(kQuoted, tooLong);
        if (quoted != std::string::npos) return message.substr(0, quoted + kQuoted.size()) + "[...]";
    }
    return message;
}

}  // namespace Log
}  // namespace Model
}  // namespace qvOVPN
