/*
 * Reads and writes the SSID history file line by line, turning each line into a map entry and
 * back. Writes percent-encode the five unsafe bytes and reads decode only those, so the two
 * round-trip. Numbers go through a clamped atoi. load() fills a separate map and swaps it in only
 * after the whole file is read.
 */
#include "qvUIKnownSSIDs.h"

#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace qvUI {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the byte as '%' and two uppercase hex digits, high nibble first; for example ',' (0x2C)
// becomes "%2C".
void appendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The only bytes the file encoding escapes; decode() accepts only these, so any other "%XX" stays
// literal text.
bool escapedInFile(unsigned char byte) {
    return byte == ',' || byte == '\r' || byte == '\n' || byte == '\0' || byte == '%';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// C's atoi, with the value clamped to 32 bits instead of undefined beyond them.
int32_t atoiClamped(const std::string& text) {
    // strtoll skips leading blanks, reads an optional sign and digits, gives 0 when no digits
    // follow, and saturates at the long long range. For example, "5000000000" becomes INT32_MAX
    // and "abc" becomes 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

std::string KnownSSIDs::encode(const std::string& ssid) {
    std::string out;
    out.reserve(ssid.size());
    for (const char c : ssid) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: "a,b%" is written as "a%2Cb%25", so a comma inside a name never splits the
        // line.
        if (escapedInFile(byte)) {
            appendEscaped(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string KnownSSIDs::decode(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs two characters after the '%'. Both hex digits may be of either case, so
        // "%2c" and "%2C" both give ','. A decoded byte outside the five, as in "%41", leaves the
        // three characters untouched.
        if (field[i] == '%' && i + 2 < field.size()) {
            const int high = hexValue(field[i + 1]);
            const int low = hexValue(field[i + 2]);
            if (high >= 0 && low >= 0) {
                const auto byte = static_cast<unsigned char>(high * 16 + low);
                if (escapedInFile(byte)) {
                    out += static_cast<char>(byte);
                    i += 2;
                    continue;
                }
            }
        }
        out += field[i];
    }
    return out;
}

std::string KnownSSIDs::forLog(const std::string& ssid) {
    std::string out;
    for (const char c : ssid) {
        const auto byte = static_cast<unsigned char>(c);
        // Everything else, including bytes of 0x80 and above, becomes %XX; for example a newline
        // becomes "%0A" and '"' becomes "%22".
        if (byte >= 0x20 && byte < 0x7F && byte != '%' && byte != '"') {
            out += c;
        } else {
            appendEscaped(out, byte);
        }
    }
    return out;
}

bool KnownSSIDs::load() {
    std::ifstream in(file_.string(), std::ios::binary);
    // When the file cannot be opened, history_ keeps its old contents.
    if (!in) return false;
    History loaded;
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        // Without a comma the whole line is both key and number; "42" becomes key "42" with time
        // 42.
        if (comma == std::string::npos) {
            // Duplicate keys overwrite, so the last line for an SSID wins.
            loaded[decode(line)] = atoiClamped(line);
        } else {
            loaded[decode(line.substr(0, comma))] = atoiClamped(line.substr(comma + 1));
        }
    }
    // Swapped in only after the loop, so history_ is replaced all at once.
    history_.swap(loaded);
    return true;
}

bool KnownSSIDs::createEmpty() const {
    boost::system::error_code error;
    // A failure to create the folder is ignored here; the result then depends only on whether the
    // file opens.
    boost::filesystem::create_directories(file_.parent_path(), error);
    std::ofstream out(file_.string(), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

bool KnownSSIDs::save() const {
    // If the file cannot be opened, the stream is failed, every write is skipped and false is
    // returned.
    std::ofstream out(file_.string(), std::ios::binary | std::ios::trunc);
    for (const auto& entry : history_) out << encode(entry.first) << ',' << entry.second << '\n';
    out.flush();
    return static_cast<bool>(out);
}

bool KnownSSIDs::find(const std::string& ssid, int32_t& time) const {
    const auto found = history_.find(ssid);
    if (found == history_.end()) return false;
    // time is written only when the SSID is found; on false it keeps the caller's value.
    time = found->second;
    return true;
}

}  // namespace qvUI
