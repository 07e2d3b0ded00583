/*
 * Builds the update query's POST form and reads the reply's "data" object into the fields exposed
 * by the getters and isUpdateAvailable. keyIndex maps each lower-cased key to an enum value that
 * the parse switches on, and plainInt32 accepts only plain decimal integers for the file size.
 * Fields are not reset between parses, so keys a reply leaves out keep their earlier values. A
 * parse that stops with a bad reply keeps whatever it had already set.
 */
#include "qvUPUpdateAPI.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>

#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvCORLog.h"
#include "qvNETHttpPostRequest.h"

namespace qvUP {

namespace {

const char kLogger[] = "updater";

// Url through HashValue must stay consecutive, because the null check in the parse tests that
// range.
enum Key { Unknown = 0, Url, NewVersion, HashFunction, HashValue, Priority, FileSize, FileFormat, Channel, Reason };

Key keyIndex(const std::string& key) {
    static const std::pair<const char*, Key> kKeys[] = {
        {"url", Url},           {"new_version", NewVersion}, {"hash_function", HashFunction},
        {"hash_value", HashValue}, {"priority", Priority},   {"file_size", FileSize},
        {"file_format", FileFormat}, {"channel", Channel},   {"reason", Reason},
    };
    // A default std::locale is a copy of the global one; lower-casing lets "URL" or "File_Size"
    // match.
    const std::locale locale;
    std::string lower = key;
    for (char& c : lower) c = std::tolower(c, locale);
    for (const auto& entry : kKeys) {
        if (lower == entry.first) return entry.second;
    }
    return Unknown;
}

// A JSON number written as an optional sign and decimal digits, within the signed 32-bit range.
bool plainInt32(yajl_val value, int32_t& result) {
    if (!YAJL_IS_NUMBER(value) || value->u.number.r == nullptr) return false;
    const char* text = value->u.number.r;
    // The sign is skipped only for the digit check; strtoll reads it itself, so "+12" gives 12 and
    // "-7" gives -7.
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    // "1.5" and "3e9" fail at their first non-digit, and a lone "-" leaves no digits.
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
    // Cleared so that ERANGE can only come from this strtoll.
    errno = 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    // "3000000000" parses but exceeds 2147483647 and is refused; a value beyond long long sets
    // ERANGE.
    if (errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    // result is written only on success.
    result = static_cast<int32_t>(parsed);
    return true;
}

void warnNull(const std::string& key, const std::string& assumed) {
    QV_LOG_WARN(kLogger, "Object key " << key << " should not be " << "NULL but is. Assuming '" << assumed << "'.");
}

}  // namespace

UpdateAPI::UpdateAPI(const std::string& currentVersion, const std::string& deviceId, const std::string& channel)
    : deviceId_(deviceId), currentVersion_(currentVersion.empty() ? "0.0.0" : currentVersion), channel_(channel) {}

qvAPI::EndpointPtr UpdateAPI::endpoint() const { return qvAPI::Endpoint::forVersion(2)->append("update"); }

std::string UpdateAPI::endpointUrl() const { return endpoint()->url(); }

bool UpdateAPI::isUpdateAvailable() const {
    // statusCode comes from the request base, and all three strings must be non-empty.
    return statusCode() == qvAPI::kStatusSuccess && !url_.empty() && !newVersion_.empty() && !hashValue_.empty();
}

qvNET::HttpRequestPtr UpdateAPI::buildHttpRequest() {
    auto request = std::make_shared<qvNET::HttpPostRequest>();
    QV_LOG_TRACE(kLogger, "POST HTTP/1.1 " << endpointUrl());
    request->setAccept("application/json");
    QV_LOG_TRACE(kLogger, "Accept: application/json");
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    // Without an AppInfo instance the product field is still sent, empty, while the platform field
    // below is left out.
    const std::string product = info ? info->id() : std::string();
    request->addField("product", product);
    QV_LOG_TRACE(kLogger, "product=" << product);
    request->addField("current_version", currentVersion_);
    QV_LOG_TRACE(kLogger, "current_version=" << currentVersion_);
    if (!deviceId_.empty()) {
        request->addField("device_id", deviceId_);
        QV_LOG_TRACE(kLogger, "device_id=***");  // the plain device id never reaches a log
    }
    if (!channel_.empty()) {
        request->addField("channel", channel_);
        QV_LOG_TRACE(kLogger, "channel=" << channel_);
    }
    const std::string platform = info ? info->platformId() : std::string();
    if (!platform.empty()) {
        request->addField("platform", platform);
        QV_LOG_TRACE(kLogger, "platform=" << platform);
    }
    request->setHeader("Host", qvAPI::defaultHost());
    return request;
}

qvAPI::StatusCode UpdateAPI::parseJSONBodyData(const qvAPI::JSONTree& reply) {
    // yajl_tree_get needs the path list ended by nullptr; asking for yajl_t_object makes a "data"
    // of another type come back null.
    const char* dataPath[] = {"data", nullptr};
    const yajl_val data = yajl_tree_get(reply.get(), dataPath, yajl_t_object);
    if (data == nullptr || data->u.object.len == 0) {
        QV_LOG_ERROR(kLogger, "Invalid response. Data object could not be found or is empty.");
        return qvAPI::kStatusBadReply;
    }
    for (size_t i = 0; i < data->u.object.len; ++i) {
        if (data->u.object.keys[i] == nullptr) {
            QV_LOG_ERROR(kLogger, "An unrecoverable parsing error occurred while "
                                      << "deserializing the data object. Cannot continue " << "parsing.");
            return qvAPI::kStatusBadReply;
        }
        const std::string key = data->u.object.keys[i];
        const yajl_val value = data->u.object.values[i];
        if (value == nullptr) {
            QV_LOG_WARN(kLogger, "An empty or invalid value was received for data " << "object key " << key
                                     << ". The data object may " << "not be valid; continuing to parse.");
            continue;
        }
        const Key index = keyIndex(key);
        const bool isNull = YAJL_IS_NULL(value);
        // A null for url, new_version, hash_function or hash_value aborts the whole parse as a bad
        // reply.
        if (isNull && index >= Url && index <= HashValue) {
            QV_LOG_ERROR(kLogger, "The value of object key " << key << " is not " << "allowed to be NULL. Cannot continue parsing.");
            return qvAPI::kStatusBadReply;
        }
        const char* text = YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : nullptr;
        // A text is wanted for every known key except file_size, but for a null value only for
        // channel, so null priority, file_format and reason go on to their defaults. Text is
        // therefore non-null wherever a case below reads it; a number for "url" or a null
        // "channel" is skipped with a WARN.
        const bool wantsText = index != Unknown && index != FileSize && !(isNull && index != Channel);
        if (wantsText && text == nullptr) {
            QV_LOG_WARN(kLogger, "Object key " << key << " does not hold a text. Ignoring it.");
            continue;
        }
        switch (index) {
            // A repeated key overwrites, so the last "url" wins.
            case Url: url_ = text; break;
            case NewVersion: newVersion_ = text; break;
            case HashFunction: hashFunction_ = parseHashFunction(text); break;
            case HashValue: hashValue_ = text; break;
            case Channel: channel_ = text; break;
            case Priority:
                priority_ = isNull ? Config::Normal : parsePriority(text);
                if (isNull) warnNull(key, "normal");
                break;
            case FileFormat:
                fileFormat_ = isNull ? Config::ISO : parseFileFormat(text);
                if (isNull) warnNull(key, "ISO");
                break;
            case Reason:
                reason_ = isNull ? Config::NoReason : parseReason(text);
                if (isNull) warnNull(key, "no reason");
                break;
            case FileSize:
                // Set to 0 first, since plainInt32 leaves it untouched on failure: 1234 gives
                // 1234, while "1234" as a text gives 0.
                fileSize_ = 0;
                if (isNull) {
                    QV_LOG_WARN(kLogger, "Object key " << key << " should not be NULL but is. Assuming 0.");
                } else if (!plainInt32(value, fileSize_)) {
                    fileSize_ = 0;
                    QV_LOG_WARN(kLogger, "Object key " << key << " is not a number but should be. Assuming 0.");
                }
                break;
            case Unknown: QV_LOG_WARN(kLogger, "Unknown data key " << key << ". Continuing."); break;
        }
    }
    // Returns success even when keys were skipped; isUpdateAvailable decides whether the result
    // names a package.
    return qvAPI::kStatusSuccess;
}

}  // namespace qvUP
