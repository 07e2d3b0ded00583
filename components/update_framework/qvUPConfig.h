#pragma once
// qvUP::Config: the record of one available update: where the package lies, which version
// it brings, how its bytes are verified, how urgent it is and how far its download has come.
//
// A plain value: the update check builds it from the update service's reply, the data file
// stores it ("UCFG" record, qvUPDatafile.h), the download fills in the sizes. Every user works
// on its own copy and writes it back explicitly; no lock, no shared state.
//
// Names of the enumerations, as replies carry them and the stored record holds them:
//
//     Priority      0 Normal "normal"      1 Required "required"  2 Forced "forced"
//     Reason        0 NoReason "no reason" 1 Feature "feature"    2 Bugfix "bugfix"  3 Security "security"
//     FileFormat    0 ISO "ISO"            1 ZIP "ZIP"
//     HashFunction  0 SHA1 "SHA1"
//
// Parsing a name lower-cases it first; an unknown name gives the value 0 (every hash
// function name gives SHA1). Sizes are unsigned 32-bit: packages of 4 GiB or more are
// outside the record.
#include <cstdint>
#include <string>

namespace qvUP {

class UpdateAPI;

class Config {
public:
    enum Priority : int32_t { Normal = 0, Required = 1, Forced = 2 };
    enum Reason : int32_t { NoReason = 0, Feature = 1, Bugfix = 2, Security = 3 };
    enum FileFormat : int32_t { ISO = 0, ZIP = 1 };
    enum HashFunction : int32_t { SHA1 = 0 };

    Config() = default;
    // The record of a finished update request: its reply when the request names an update
    // (isUpdateAvailable), else an empty record. Sizes 0, hasNewVersion false either way.
    explicit Config(const UpdateAPI& request);

    void setUrl(const std::string& url) { url_ = url; }
    void setCurrentVersion(const std::string& version) { currentVersion_ = version; }
    void setNewVersion(const std::string& version) { newVersion_ = version; }
    void setHash(HashFunction function, const std::string& value);
    void setPriority(Priority priority) { priority_ = priority; }
    void setFileFormat(FileFormat format) { fileFormat_ = format; }
    void setChannel(const std::string& channel) { channel_ = channel; }
    void setReason(Reason reason) { reason_ = reason; }
    // Sets fileSize, downloadTotalSize and downloadedSize all to the value.
    void setFileSize(uint32_t size);
    // The ceiling of the value as a 64-bit integer, of which the low 32 bits are kept (a
    // value that is no number, or beyond 64 bits, counts as 0).
    void setDownloadTotalSize(double size);
    void setDownloadedSize(uint32_t size) { downloadedSize_ = size; }
    void setHasNewVersion(bool value) { hasNewVersion_ = value; }

    const std::string& url() const { return url_; }
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& newVersion() const { return newVersion_; }
    HashFunction hashFunction() const { return hashFunction_; }
    const std::string& hashValue() const { return hashValue_; }
    Priority priority() const { return priority_; }
    FileFormat fileFormat() const { return fileFormat_; }
    const std::string& channel() const { return channel_; }
    Reason reason() const { return reason_; }
    uint32_t fileSize() const { return fileSize_; }
    uint32_t downloadTotalSize() const { return downloadTotalSize_; }
    uint32_t downloadedSize() const { return downloadedSize_; }
    bool hasNewVersion() const { return hasNewVersion_; }

    // url, newVersion and hashValue all set.
    bool isValid() const;
    // Valid, and the downloaded size equals the non-zero total size.
    bool isDownloadComplete() const;
    // Priority Required or Forced.
    bool isMandatory() const { return priority_ != Normal; }

    bool operator==(const Config& other) const;
    bool operator!=(const Config& other) const { return !(*this == other); }

private:
    std::string url_;
    std::string currentVersion_;
    std::string newVersion_;
    HashFunction hashFunction_ = SHA1;
    std::string hashValue_;
    Priority priority_ = Normal;
    FileFormat fileFormat_ = ISO;
    std::string channel_;
    Reason reason_ = NoReason;
    uint32_t fileSize_ = 0;
    uint32_t downloadTotalSize_ = 0;
    uint32_t downloadedSize_ = 0;
    bool hasNewVersion_ = false;
};

std::string priorityName(Config::Priority priority);
std::string reasonName(Config::Reason reason);
std::string fileFormatName(Config::FileFormat format);
std::string hashFunctionName(Config::HashFunction function);

Config::Priority parsePriority(const std::string& name);
Config::Reason parseReason(const std::string& name);
Config::FileFormat parseFileFormat(const std::string& name);
Config::HashFunction parseHashFunction(const std::string& name);

// The low 32 bits of the value truncated toward zero (rounded up when roundUp) to a 64-bit
// integer; 0 for a value that is no number or beyond the 64-bit range.
uint32_t low32Bits(double value, bool roundUp);

}  // namespace qvUP
