/*
 * iequals casts each byte to unsigned char before toupper, so bytes above 0x7f never reach it as
 * negative values. findSubstring tries each start where the whole pattern still fits within n
 * bytes.
 */
#include "qvCORStrings.h"

#include <cctype>
#include <cstring>

namespace qvCOR {

const std::string kEmptyString;

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool iequalsEmpty(const std::string& text) { return iequals(text, kEmptyString); }

const char* findSubstring(const char* buffer, const char* pattern, size_t n) {
    const size_t m = std::strlen(pattern);
    if (n < m) return nullptr;
    // With m = 3 and n = 5, only places 0, 1 and 2 are tried.
    for (size_t place = 0; place + m <= n; ++place) {
        if (std::strncmp(buffer + place, pattern, m) == 0) return buffer + place;
    }
    return nullptr;
}

}  // namespace qvCOR
