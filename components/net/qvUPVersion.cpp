/*
 * Parses dotted version text into signed 32-bit parts and orders versions lexicographically on
 * those parts.
 */
#include "qvUPVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace qvUP {

namespace {

bool parsePart(const std::string& piece, int32_t& value) {
    // One leading sign is skipped, so "+3" passes but "+" alone and "" fail.
    size_t digits = (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) ? 1 : 0;
    if (digits == piece.size()) return false;
    if (!std::all_of(piece.begin() + static_cast<long>(digits), piece.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Cleared so that ERANGE reflects only this call; 2147483648 fits a long long but is still
    // refused by the int32_t range check.
    errno = 0;
    const long long number = std::strtoll(piece.c_str(), nullptr, 10);
    if (errno == ERANGE || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

}  // namespace

Version::Version(const std::string& text) {
    if (text.empty()) return;
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        int32_t value = 0;
        // Any failing piece returns early with parts_ left empty, so "3..1" gives the empty
        // version.
        if (!parsePart(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start), value)) {
            return;
        }
        parts.push_back(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    parts_ = std::move(parts);
}

bool Version::operator>=(const Version& other) const {
    // 3.13 >= 3.13.0 is false, because a prefix compares less.
    return !std::lexicographical_compare(parts_.begin(), parts_.end(), other.parts_.begin(), other.parts_.end());
}

}  // namespace qvUP
