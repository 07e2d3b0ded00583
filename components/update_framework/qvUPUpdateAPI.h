#pragma once
// qvUP::UpdateAPI: asks the update service whether a newer version exists for this
// installation (POST v2/update on the current API host). The request base sends it, checks
// the HTTP status, the JSON reply and its return code; this class adds the form and the
// reading of the reply's "data" object.
//
// Form fields, in the form's order:
//     "channel"          the channel, only when not empty
//     "current_version"  the current version; "0.0.0" when none was given
//     "device_id"        the device id, only when not empty (never logged: TRACE shows "***")
//     "platform"         the platform id of the program identity, only when not empty
//     "product"          the program identity's id ("qv0211")
// Headers: "Accept: application/json", "Host: <default API host>".
//
// Reply, with return code 0 (an API error 1900 means that no update exists):
//     { "data": { "url": "...", "new_version": "3.14.2", "hash_function": "SHA1",
//                 "hash_value": "<hex>", "priority": "normal", "file_size": 1234,
//                 "file_format": "ZIP", "channel": "...", "reason": "bugfix" } }
// Keys match after lower-casing; a later key overwrites an earlier one. A missing or empty
// "data", or a null "url", "new_version", "hash_function" or "hash_value", gives status 2. A
// null "priority", "file_format", "reason" or "file_size" gives its default with a WARN.
// "file_size" must be a JSON number written as a plain decimal integer in the signed 32-bit
// range; anything else (123 as a text, 1.5, 3e9) is 0 with a WARN. A value of another JSON
// type than a text for a text key (null "channel" included) is ignored with a WARN.
//
// Used by one thread at a time (the update check's pool thread). Logger "updater".
#include <cstdint>
#include <string>

#include "qvAPIRequest.h"
#include "qvUPConfig.h"

namespace qvUP {

class UpdateAPI : public qvAPI::Request {
public:
    UpdateAPI(const std::string& currentVersion, const std::string& deviceId, const std::string& channel);

    qvAPI::EndpointPtr endpoint() const override;
    std::string name() const override { return "Update"; }
    qvNET::HttpRequestPtr buildHttpRequest() override;
    bool expectsJSON() const override { return true; }
    bool hasBodyData() const override { return true; }
    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree& reply) override;

    // The endpoint's full URL, for log lines.
    std::string endpointUrl() const;
    // Status 0 and a package URL, a new version and a digest named.
    bool isUpdateAvailable() const;

    const std::string& url() const { return url_; }
    const std::string& deviceId() const { return deviceId_; }
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& newVersion() const { return newVersion_; }
    Config::HashFunction hashFunction() const { return hashFunction_; }
    const std::string& hashValue() const { return hashValue_; }
    Config::Priority priority() const { return priority_; }
    Config::FileFormat fileFormat() const { return fileFormat_; }
    int32_t fileSize() const { return fileSize_; }
    const std::string& channel() const { return channel_; }
    Config::Reason reason() const { return reason_; }

private:
    std::string url_;
    std::string deviceId_;
    std::string currentVersion_;
    std::string newVersion_;
    Config::HashFunction hashFunction_ = Config::SHA1;
    std::string hashValue_;
    Config::Priority priority_ = Config::Normal;
    Config::FileFormat fileFormat_ = Config::ISO;
    int32_t fileSize_ = 0;
    std::string channel_;
    Config::Reason reason_ = Config::NoReason;
};

}  // namespace qvUP
