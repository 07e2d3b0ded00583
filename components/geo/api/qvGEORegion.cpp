/*
 * Builds and assigns Region values; the shorter constructors delegate to the four-argument one
 * with an empty name (and an empty fourth code), and hasCodes ignores the name.
 */
#include "qvGEORegion.h"

#include <utility>

namespace qvGEO {

Region::Region(std::string countryCode, std::string name, std::string stateCode, std::string fourthCode)
    : name_(std::move(name)),
      countryCode_(std::move(countryCode)),
      stateCode_(std::move(stateCode)),
      fourthCode_(std::move(fourthCode)) {}

Region::Region(std::string countryCode, std::string stateCode, std::string fourthCode)
    : Region(std::move(countryCode), std::string(), std::move(stateCode), std::move(fourthCode)) {}

Region::Region(std::string countryCode, std::string stateCode)
    : Region(std::move(countryCode), std::string(), std::move(stateCode), std::string()) {}

// other is already a copy or a moved value, so swapping each field cannot throw, and the old
// contents are freed with other.
Region& Region::operator=(Region other) noexcept {
    name_.swap(other.name_);
    countryCode_.swap(other.countryCode_);
    stateCode_.swap(other.stateCode_);
    fourthCode_.swap(other.fourthCode_);
    return *this;
}

bool Region::hasCodes() const { return !countryCode_.empty() || !stateCode_.empty() || !fourthCode_.empty(); }

}  // namespace qvGEO
