/*
 * Checks and filters the cipher settings text in two passes. First, validCipherSettings refuses
 * the whole text unless every line is blank or one of the allowed directive shapes with allowed
 * characters. Then withoutRefusedLines drops single lines that the allowlist refuses, that are too
 * long for OpenVPN, or that name a tls-auth key that was not placed. readCipherFile chains the two
 * passes on a file read up to one byte past the size limit, and lastCipher takes the cipher from
 * the kept text. Both passes split lines with words, so they see the same directive and value.
 */
#include "qvOVPNCipherSettings.h"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "qvOVPNCipherAllowlist.h"

namespace qvOVPN {
namespace {

// Splits at runs of blanks and tabs and skips leading and trailing ones, so "  cipher  AES-256-GCM
// " gives {"cipher", "AES-256-GCM"} and a line of only blanks gives no words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string::size_type position = 0;
    while (position < line.size()) {
        const auto start = line.find_first_not_of(" \t", position);
        if (start == std::string::npos) break;
        const auto end = line.find_first_of(" \t", start);
        result.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // When no separator follows, the word ran to the end of the line and the loop ends.
        position = end == std::string::npos ? line.size() : end;
    }
    return result;
}

// Checks shape only: the directive, the word count, and values limited to validCipherValue
// characters. Whether a value is allowed is judged later by the allowlist. An empty word list is a
// blank line and passes.
bool validLine(const std::vector<std::string>& w) {
    if (w.empty()) return true;
    const std::string& directive = w[0];
    if (directive == "cipher" || directive == "auth" || directive == "tls-cipher") {
        return w.size() == 2 && validCipherValue(w[1]);
    }
    if (directive == "tls-version-min") {
        // The optional third word must be exactly "or-highest". valueOf later joins it, so the
        // allowlist judges "1.2 or-highest" as one value.
        return (w.size() == 2 || (w.size() == 3 && w[2] == "or-highest")) && validCipherValue(w[1]);
    }
    // tls-auth takes no free value, only the exact words "ta.key" and "1".
    if (directive == "tls-auth") return w.size() == 3 && w[1] == "ta.key" && w[2] == "1";
    return false;
}

// The value of a line that passed validLine: its words after the directive, one blank apart.
std::string valueOf(const std::vector<std::string>& w) {
    std::string value;
    // For example, {"tls-version-min", "1.2", "or-highest"} gives "1.2 or-highest", so tabs or
    // extra blanks in the file never reach the allowlist.
    for (size_t i = 1; i < w.size(); ++i) value += (i > 1 ? " " : "") + w[i];
    return value;
}

// Why a line that passed validLine may not reach OpenVPN, or empty.
std::string refusal(const std::vector<std::string>& w, bool tlsAuthKeyPlaced) {
    if (w.empty()) return "";
    // The allowlist is asked first, so a tls-auth line it refuses reports that reason rather than
    // the missing key.
    const std::string why = cipherValueRefusal(w[0], valueOf(w));
    if (!why.empty()) return why;
    if (w[0] == "tls-auth" && !tlsAuthKeyPlaced) return "the deployment placed no tls-auth key \"ta.key\"";
    return "";
}

}  // namespace

// Any character other than a letter, a digit or one of the eight listed signs refuses the value,
// so blanks, quotes, '#', ';' and '<' never pass. An empty value is refused too.
bool validCipherValue(const std::string& value) {
    if (value.empty()) return false;
    for (const char c : value) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && std::strchr(":_+.!@=-", c) == nullptr) return false;
    }
    return true;
}

bool validCipherSettings(const std::string& text, std::string& reason) {
    // Checked before any line is split, so a text of 16385 bytes or more is refused whatever its
    // lines hold.
    if (text.size() > kMaxCipherFileSize) {
        reason = "larger than " + std::to_string(kMaxCipherFileSize) + " bytes";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    // getline splits at "\n" only. A last line without "\n" is still read, and a text ending in
    // "\n" yields no extra empty line.
    for (int number = 1; std::getline(lines, line); ++number) {
        // Only one trailing "\r" is taken off. Any other "\r" fails the character check below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only blanks, tabs and printable characters: no NUL, no lone CR, no control bytes.
        for (const char c : line) {
            // The cast makes bytes from 0x80 up compare as large values, so the upper bound
            // catches them even where plain char is signed.
            if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)) {
                reason = "line " + std::to_string(number) + " holds a control or non-ASCII character";
                return false;
            }
        }
        if (!validLine(words(line))) {
            reason = "line " + std::to_string(number) + " is not one of the allowed cipher directives";
            return false;
        }
    }
    return true;
}

std::string withoutRefusedLines(const std::string& text, bool tlsAuthKeyPlaced, std::vector<DroppedCipherLine>& dropped) {
    std::string kept;
    kept.reserve(text.size());
    std::string::size_type start = 0;
    // Walks the original bytes instead of using getline, so each kept line is copied with its own
    // line end ("\n" or "\r\n"), and a last line without one stays without it.
    for (int number = 1; start < text.size(); ++number) {
        const auto newline = text.find('\n', start);
        const auto end = newline == std::string::npos ? text.size() : newline + 1;
        std::string line = text.substr(start, (newline == std::string::npos ? text.size() : newline) - start);
        // As OpenVPN reads it: the "\r" of a CR LF line end is part of the line.
        std::string why = line.size() > kMaxCipherLineLength ? tooLongLineRefusal() : "";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a line that fits is judged by the allowlist, so a too-long line keeps the length
        // reason.
        if (why.empty()) why = refusal(words(line), tlsAuthKeyPlaced);
        if (why.empty()) {
            kept.append(text, start, end - start);
        } else {
            // The entry records the line without its "\r", and neither the line nor its line end
            // is copied into the result.
            dropped.push_back({number, line, why});
        }
        start = end;
    }
    return kept;
}

std::string tooLongLineRefusal() {
    return "the line is longer than the " + std::to_string(kMaxCipherLineLength) + " characters OpenVPN reads in one";
}

std::string droppedLinesWarning(const std::string& file, const std::vector<DroppedCipherLine>& dropped) {
    if (dropped.empty()) return "";
    struct Reason {
        const std::string* why;
        const DroppedCipherLine* first;
        size_t lines;
    };
    std::vector<Reason> reasons;  // in order of first appearance; the reasons are a few fixed texts
    for (const DroppedCipherLine& line : dropped) {
        // Reasons are compared as text. The pointers refer into dropped, which outlives this
        // function's use of them.
        auto same = std::find_if(reasons.begin(), reasons.end(), [&](const Reason& r) { return *r.why == line.why; });
        if (same == reasons.end()) {
            reasons.push_back({&line.why, &line, 1});
        } else {
            ++same->lines;
        }
    }
    const auto lines = [](size_t count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); };
    std::string text = "Dropping " + lines(dropped.size()) + " of the cipher settings \"" + file + "\": ";
    size_t told = 0;
    // At most kMaxWarningReasons reasons are spelled out, each quoting at most kMaxWarningLineText
    // bytes of its first line, so the warning stays bounded however many lines were dropped.
    for (size_t i = 0; i < reasons.size() && i < kMaxWarningReasons; ++i) {
        const Reason& r = reasons[i];
        const std::string& line = r.first->text;
        const bool cut = line.size() > kMaxWarningLineText;
        text += (i > 0 ? "; " : "") + *r.why + ": " + (r.lines > 1 ? lines(r.lines) + ", the first " : "") + "line " +
                std::to_string(r.first->number) + " \"" + line.substr(0, kMaxWarningLineText) +
                (cut ? "\"... (" + std::to_string(line.size()) + " bytes)" : "\"");
        told += r.lines;
    }
    // For example, with six reasons the last two are summed here as "N lines for 2 other reasons".
    if (told < dropped.size()) {
        text += "; " + lines(dropped.size() - told) + " for " + std::to_string(reasons.size() - kMaxWarningReasons) +
                " other reasons";
    }
    return text;
}

std::string lastCipher(const std::string& text) {
    std::istringstream lines(text);
    std::string line, cipher;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = words(line);
        // Only a two-word "cipher" line counts, and each later one overwrites the earlier one.
        if (w.size() == 2 && w[0] == "cipher") cipher = w[1];
    }
    return cipher;
}

CipherFile readCipherFile(const boost::filesystem::path& file, const boost::filesystem::path& keyFolder) {
    CipherFile result;
    boost::system::error_code error;
    // A missing path, a folder or an entry whose type cannot be read all leave the default Missing
    // status. Passing error keeps is_regular_file from throwing.
    if (!boost::filesystem::is_regular_file(file, error)) return result;
    std::ifstream input(file.string(), std::ios::binary);
    if (!input) return result;
    std::string text;
    // Reads one byte past the limit, so a larger file arrives with 16385 bytes and
    // validCipherSettings refuses it without the rest being read.
    text.resize(kMaxCipherFileSize + 1);
    input.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A short file sets eof and fail, which is expected here. Only bad counts as a read failure.
    if (input.bad()) return result;  // an I/O error: as if absent
    text.resize(static_cast<size_t>(input.gcount()));
    if (text.empty()) return result;  // emptied by discovery: no cipher settings
    if (!validCipherSettings(text, result.reason)) {
        result.status = CipherFileStatus::Refused;
        return result;
    }
    result.status = CipherFileStatus::Accepted;
    boost::system::error_code keyError;
    // A failed check on ta.key counts as not placed, so tls-auth lines are then dropped.
    const bool keyPlaced = boost::filesystem::is_regular_file(keyFolder / "ta.key", keyError);
    result.content = withoutRefusedLines(text, keyPlaced, result.dropped);
    // Taken from the kept text, so a dropped "cipher" line never becomes the cipher.
    result.cipher = lastCipher(result.content);
    return result;
}

}  // namespace qvOVPN
