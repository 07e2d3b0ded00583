/*
 * Builds and compares update records and converts their enumerations to and from the names that
 * replies and stored records use. Parsing lower-cases with the global locale and falls back to the
 * 0 value, while naming maps anything outside the known values to the default name, so every
 * defined enumerator survives a name and parse round trip. low32Bits turns the double sizes into
 * the record's 32-bit fields for the setters and the codec.
 */
#include "qvUPConfig.h"

#include <cctype>
#include <cmath>
#include <locale>

#include "qvUPUpdateAPI.h"

namespace qvUP {

namespace {

std::string lowerCased(const std::string& text) {
    // A default-constructed locale is a copy of the global locale at call time, so changing the
    // global locale changes how names are compared.
    const std::locale locale;
    std::string lower = text;
    for (char& c : lower) c = std::tolower(c, locale);
    return lower;
}

}  // namespace

Config::Config(const UpdateAPI& request) {
    // A request without an update leaves every field at its default, and isValid rejects that
    // record because url, newVersion and hashValue stay empty.
    if (!request.isUpdateAvailable()) return;
    currentVersion_ = request.currentVersion();
    newVersion_ = request.newVersion();
    url_ = request.url();
    hashFunction_ = request.hashFunction();
    hashValue_ = request.hashValue();
    priority_ = request.priority();
    fileFormat_ = request.fileFormat();
    fileSize_ = static_cast<uint32_t>(request.fileSize());
    channel_ = request.channel();
    reason_ = request.reason();
}

void Config::setHash(HashFunction function, const std::string& value) {
    hashFunction_ = function;
    hashValue_ = value;
}

void Config::setFileSize(uint32_t size) {
    fileSize_ = size;
    // Setting all three sizes to the same value makes a valid record count as downloaded:
    // setFileSize(100) gives total 100 and downloaded 100, so isDownloadComplete is true.
    downloadTotalSize_ = size;
    downloadedSize_ = size;
}

void Config::setDownloadTotalSize(double size) { downloadTotalSize_ = low32Bits(size, true); }

bool Config::isValid() const { return !url_.empty() && !newVersion_.empty() && !hashValue_.empty(); }

bool Config::isDownloadComplete() const {
    // A total of 0 is excluded so that a record whose sizes were never set (0 == 0) does not count
    // as complete.
    return isValid() && downloadTotalSize_ != 0 && downloadTotalSize_ == downloadedSize_;
}

bool Config::operator==(const Config& other) const {
    return url_ == other.url_ && currentVersion_ == other.currentVersion_ && newVersion_ == other.newVersion_ &&
           hashFunction_ == other.hashFunction_ && hashValue_ == other.hashValue_ && priority_ == other.priority_ &&
           fileFormat_ == other.fileFormat_ && channel_ == other.channel_ && reason_ == other.reason_ &&
           fileSize_ == other.fileSize_ && downloadTotalSize_ == other.downloadTotalSize_ &&
           downloadedSize_ == other.downloadedSize_ && hasNewVersion_ == other.hasNewVersion_;
}

std::string priorityName(Config::Priority priority) {
    switch (priority) {
        case Config::Required: return "required";
        case Config::Forced: return "forced";
        default: return "normal";
    }
}

std::string reasonName(Config::Reason reason) {
    switch (reason) {
        case Config::Feature: return "feature";
        case Config::Bugfix: return "bugfix";
        case Config::Security: return "security";
        default: return "no reason";
    }
}

std::string fileFormatName(Config::FileFormat format) { return format == Config::ZIP ? "ZIP" : "ISO"; }

std::string hashFunctionName(Config::HashFunction) { return "SHA1"; }

Config::Priority parsePriority(const std::string& name) {
    const std::string lower = lowerCased(name);
    if (lower == "required") return Config::Required;
    if (lower == "forced") return Config::Forced;
    return Config::Normal;
}

Config::Reason parseReason(const std::string& name) {
    const std::string lower = lowerCased(name);
    if (lower == "feature") return Config::Feature;
    if (lower == "bugfix") return Config::Bugfix;
    if (lower == "security") return Config::Security;
    return Config::NoReason;
}

Config::FileFormat parseFileFormat(const std::string& name) {
    return lowerCased(name) == "zip" ? Config::ZIP : Config::ISO;
}

Config::HashFunction parseHashFunction(const std::string&) { return Config::SHA1; }

uint32_t low32Bits(double value, bool roundUp) {
    const double whole = roundUp ? std::ceil(value) : std::trunc(value);
    // 2^63 is the first double beyond int64_t; NaN fails both comparisons.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return 0;
    // Casting through int64_t and then uint64_t keeps the two's complement bits. For example, -1.0
    // gives 4294967295, and 4294967298.0 gives 2 because only the low 32 bits survive. With
    // roundUp, 2.1 becomes 3; without it, 2.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)));
}

}  // namespace qvUP
