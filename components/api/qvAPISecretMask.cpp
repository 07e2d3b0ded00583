#include "qvAPISecretMask.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace qvAPI {

namespace {

const char kMask[] = "\"***\"";

bool isSecretKey(std::string key) {
    boost::algorithm::to_lower(key);
    // "device_id": the plain device id that device registration issues; only its digest (the
    // VPN user name) ever leaves the client.
    static const char* const kSecretNames[] = {"api_session", "device_id"};
    for (const char* name : kSecretNames) {
        if (key == name) return true;
    }
    return key.find("password") != std::string::npos ||
           key.find("token") != std::string::npos;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Index just past the string that opens at `start` (a double quote), or the end of the text.
size_t endOfString(const std::string& text, size_t start) {
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// Index just past the value that begins at `start`.
size_t endOfValue(const std::string& text, size_t start) {
    if (start >= text.size()) return start;
    const char first = text[start];
    if (first == '"') return endOfString(text, start);
    if (first == '{' || first == '[') {
        int depth = 0;
        for (size_t i = start; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = endOfString(text, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    size_t i = start;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !isBlank(text[i])) ++i;
    return i;
}

}  // namespace

std::string maskSecrets(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    size_t i = 0;
    while (i < json.size()) {
        if (json[i] != '"') {
            out += json[i++];
            continue;
        }
        const size_t end = endOfString(json, i);
        out.append(json, i, end - i);
        size_t next = end;
        while (next < json.size() && isBlank(json[next])) ++next;
        if (next >= json.size() || json[next] != ':' || end - i < 2) {
            i = end;
            continue;
        }
        const std::string key = json.substr(i + 1, end - i - 2);
        out.append(json, end, next + 1 - end);  // blanks and the colon
        i = next + 1;
        if (!isSecretKey(key)) continue;
        while (i < json.size() && isBlank(json[i])) out += json[i++];
        if (i < json.size()) {
            out += kMask;
            i = endOfValue(json, i);
        }
    }
    return out;
}

}  // namespace qvAPI
