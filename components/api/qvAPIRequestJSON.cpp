// The JSON half of qvAPI::Request: parsing the reply, its return codes and its custom error.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qvAPIRequest.h"
#include "qvAPISecretMask.h"
#include "qvCORLog.h"

namespace qvAPI {

namespace {

const size_t kParseErrorBufferSize = 1024;

// A return-code name as a signed 32-bit number; a name that is no decimal number counts as 1.
int32_t returnCode(const char* name) {
    // The sign is skipped for the digit check only, and strtoll still reads it: "-5" gives -5 and
    // "+7" gives 7. "", "-", "12a" and "1.0" give 1, so a malformed name counts as an error code,
    // never as success.
    const char* digits = (*name == '+' || *name == '-') ? name + 1 : name;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return 1;
    errno = 0;
    const long long value = std::strtoll(name, nullptr, 10);
    // Values outside int32_t also give 1, whether strtoll reports ERANGE or not: "3000000000"
    // gives 1.
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return 1;
    }
    return static_cast<int32_t>(value);
}

yajl_val objectAt(const JSONTree& reply, const char* key) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(reply.get(), path, yajl_t_object);
}

}  // namespace

StatusCode Request::handleJSONBody(const qvNET::HttpResponsePtr& response) {
    // The body is masked only when DEBUG is on, which spares the masking scan otherwise.
    if (QV_LOGGER(kLog)->isDebugEnabled()) {
        const EndpointPtr target = endpoint();
        QV_LOG_DEBUG(kLog, "Response (" << (target ? target->url() : std::string())
                                           << "): " << maskSecrets(response->body()));
    }
    char error[kParseErrorBufferSize];
    std::memset(error, 0, sizeof error);
    // The shared pointer owns the tree with yajl_tree_free as deleter, so it is freed on every
    // return. The error buffer was zeroed above, so it is a terminated string even when yajl
    // writes nothing.
    JSONTree reply(yajl_tree_parse(response->body().c_str(), error, sizeof error), &yajl_tree_free);
    if (!reply) {
        std::string text(error);
        text = text.substr(0, text.find('\n'));  // yajl adds the offending text on further lines
        QV_LOG_ERROR(kLog, "A parse error occurred while parsing the JSON response. Error is: " << text);
        return kStatusBadReply;
    }
    StatusCode result = parseJSONReturnCode(reply, errors_);
    // Body data is parsed only after a successful return code and only for requests declaring body
    // data, so an API error keeps its status.
    if (result == kStatusSuccess && hasBodyData()) result = parseJSONBodyData(reply);
    return result;
}

StatusCode Request::parseJSONReturnCode(const JSONTree& reply, std::vector<Error>& errors) {
    const yajl_val codes = objectAt(reply, "return_code");
    if (codes == nullptr || codes->u.object.len == 0) {
        QV_LOG_ERROR(kLog, "Invalid response. Return code could not be found.");
        return kStatusBadReply;
    }
    // Starting from bad reply, one 0 code anywhere gives success, and otherwise non-zero codes
    // give an API error. Example: {"17":"warn","0":"ok"} becomes API error, then success, and
    // still records error 17.
    StatusCode result = kStatusBadReply;
    for (size_t i = 0; i < codes->u.object.len; ++i) {
        const char* key = codes->u.object.keys[i];
        const yajl_val value = codes->u.object.values[i];
        if (key == nullptr || value == nullptr) {
            QV_LOG_ERROR(kLog, "A parse error occurred while retrieving a return code.");
            return kStatusBadReply;
        }
        const int32_t code = returnCode(key);
        std::string text = YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : "";
        if (code == 0) {
            result = kStatusSuccess;
            continue;
        }
        if (result != kStatusSuccess) result = kStatusAPIError;
        // The custom error is read again for each non-zero code, and its "message" replaces the
        // text of every such error.
        parseJSONCustomError(reply);
        if (!customMessage_.empty()) text = customMessage_;
        QV_LOG_TRACE(kLog, "Key: " << code << ", Value: " << text);
        errors.push_back({code, text});
    }
    return result;
}

void Request::parseJSONCustomError(const JSONTree& reply) {
    const yajl_val data = objectAt(reply, "data");
    // A missing or empty data object leaves earlier custom texts unchanged.
    if (data == nullptr || data->u.object.len == 0) return;
    QV_LOG_INFO(kLog, "Custom error message was set.");
    const std::pair<const char*, std::string*> fields[] = {
        {"title", &customTitle_},     {"button_text", &customButtonText_}, {"partner_name", &customPartnerName_},
        {"message", &customMessage_}, {"url", &customURL_},
    };
    for (const auto& field : fields) {
        const char* path[] = {field.first, nullptr};
        // Only string members are taken; a field of another type keeps its previous value.
        const yajl_val value = yajl_tree_get(data, path, yajl_t_string);
        if (value != nullptr) *field.second = YAJL_GET_STRING(value);
    }
}

}  // namespace qvAPI
