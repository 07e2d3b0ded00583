#pragma once
// qvUP::Version: a dotted version number ("3.13.41") as the update check compares them.
//
// The parts are signed 32-bit integers in the order written. A text with any piece that is no
// strict decimal number (optional sign, digits, nothing else, in range), an empty piece
// ("3..1") included, gives the empty version; so does the empty text. Order is lexicographic
// on the parts, a shorter version that is a prefix of a longer one being the smaller
// (3.13 < 3.13.0); the empty version is the smallest of all.
#include <cstdint>
#include <string>
#include <vector>

namespace qvUP {

class Version {
public:
    Version() = default;
    explicit Version(const std::string& text);

    const std::vector<int32_t>& parts() const { return parts_; }
    bool empty() const { return parts_.empty(); }

    bool operator>=(const Version& other) const;
    bool operator<(const Version& other) const { return !(*this >= other); }
    bool operator==(const Version& other) const { return parts_ == other.parts_; }

private:
    std::vector<int32_t> parts_;
};

}  // namespace qvUP
