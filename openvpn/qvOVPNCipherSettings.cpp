#include "qvOVPNCipherSettings.h"

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "qvCORStrings.h"

namespace qvOVPN {
namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string::size_type position = 0;
    while (position < line.size()) {
        const auto start = line.find_first_not_of(" \t", position);
        if (start == std::string::npos) break;
        const auto end = line.find_first_of(" \t", start);
        result.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        position = end == std::string::npos ? line.size() : end;
    }
    return result;
}

bool validLine(const std::vector<std::string>& w) {
    if (w.empty()) return true;
    const std::string& directive = w[0];
    if (directive == "cipher" || directive == "auth" || directive == "tls-cipher") {
        return w.size() == 2 && validCipherValue(w[1]);
    }
    if (directive == "tls-version-min") {
        return (w.size() == 2 || (w.size() == 3 && w[2] == "or-highest")) && validCipherValue(w[1]);
    }
    if (directive == "tls-auth") return w.size() == 3 && w[1] == "ta.key" && w[2] == "1";
    return false;
}

// The TLS versions a "tls-version-min" line may name: OpenVPN 2.6's own floor and above.
constexpr const char* kTlsVersions[] = {"1.2", "1.3"};

bool namesNone(const std::string& value) {
    std::string::size_type start = 0;
    while (true) {
        const auto end = value.find(':', start);
        if (qvCOR::iequals(value.substr(start, end == std::string::npos ? std::string::npos : end - start), "none")) {
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Why a line that passed validLine would weaken the tunnel, or empty.
std::string weakening(const std::vector<std::string>& w) {
    if (w.size() < 2) return "";
    if (w[0] == "cipher" && namesNone(w[1])) return "\"none\" is no cipher";
    if (w[0] == "auth" && namesNone(w[1])) return "\"none\" is no digest";
    if (w[0] == "tls-version-min") {
        for (const char* version : kTlsVersions) {
            if (w[1] == version) return "";
        }
        return w[1] == "1.0" || w[1] == "1.1" ? "TLS " + w[1] + " is below 1.2"
                                               : "\"" + w[1] + "\" is not a TLS version of 1.2 or above";
    }
    return "";
}

}  // namespace

bool validCipherValue(const std::string& value) {
    if (value.empty() || value.size() > kMaxCipherValueLength) return false;
    for (const char c : value) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && std::strchr(":_+.!@=-", c) == nullptr) return false;
    }
    return true;
}

bool validCipherSettings(const std::string& text, std::string& reason) {
    if (text.size() > kMaxCipherFileSize) {
        reason = "larger than " + std::to_string(kMaxCipherFileSize) + " bytes";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only blanks, tabs and printable characters: no NUL, no lone CR, no control bytes.
        for (const char c : line) {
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

std::string withoutWeakeningLines(const std::string& text, std::vector<DroppedCipherLine>& dropped) {
    std::string kept;
    kept.reserve(text.size());
    std::string::size_type start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const auto newline = text.find('\n', start);
        const auto end = newline == std::string::npos ? text.size() : newline + 1;
        std::string line = text.substr(start, (newline == std::string::npos ? text.size() : newline) - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string why = weakening(words(line));
        if (why.empty()) {
            kept.append(text, start, end - start);
        } else {
            dropped.push_back({number, line, why});
        }
        start = end;
    }
    return kept;
}

std::string lastCipher(const std::string& text) {
    std::istringstream lines(text);
    std::string line, cipher;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = words(line);
        if (w.size() == 2 && w[0] == "cipher") cipher = w[1];
    }
    return cipher;
}

CipherFile readCipherFile(const boost::filesystem::path& file) {
    CipherFile result;
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(file, error)) return result;
    std::ifstream input(file.string(), std::ios::binary);
    if (!input) return result;
    std::string text;
    text.resize(kMaxCipherFileSize + 1);
    input.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (input.bad()) return result;  // an I/O error: as if absent
    text.resize(static_cast<size_t>(input.gcount()));
    if (text.empty()) return result;  // emptied by discovery: no cipher settings
    if (!validCipherSettings(text, result.reason)) {
        result.status = CipherFileStatus::Refused;
        return result;
    }
    result.status = CipherFileStatus::Accepted;
    result.content = withoutWeakeningLines(text, result.dropped);
    result.cipher = lastCipher(result.content);
    return result;
}

}  // namespace qvOVPN
