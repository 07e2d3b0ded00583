#pragma once
// qvGEO::Region: a place a user can choose to appear in (a country, optionally a state).
//
// Four texts: the display name, the country code, the state code and a fourth code that
// travels only in the discovery request's geo parameter (the client always leaves it empty).
// Regions are compared by their country codes alone; there is no equality operator. An empty
// country code is the automatic choice, "ZZ" the optimized region of the web API.
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <memory>
#include <string>

namespace qvGEO {

class Region {
public:
    Region() = default;
    Region(const Region&) = default;
    // Note the order: the country code comes first, the display name second.
    Region(std::string countryCode, std::string name, std::string stateCode, std::string fourthCode);
    Region(std::string countryCode, std::string stateCode, std::string fourthCode);
    Region(std::string countryCode, std::string stateCode);

    // By value: the copy is swapped in, field by field.
    Region& operator=(Region other) noexcept;

    const std::string& name() const { return name_; }
    const std::string& countryCode() const { return countryCode_; }
    const std::string& stateCode() const { return stateCode_; }
    const std::string& fourthCode() const { return fourthCode_; }

    // True when any code is set (the name does not count): a region a reply may name.
    bool hasCodes() const;

private:
    std::string name_;
    std::string countryCode_;
    std::string stateCode_;
    std::string fourthCode_;
};

// Null means "no region"; a region with every field empty is a region that says nothing.
using RegionPtr = std::shared_ptr<Region>;

}  // namespace qvGEO
