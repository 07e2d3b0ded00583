/*
 * Implements the shared account request: a form helper that writes fields onto an HTTP POST, a
 * request that builds that POST from a call's constant AccountCall and checks the reply, and a
 * handle that forwards to a shared implementation. Call classes override addFields and parseData.
 * parseJSONBodyData runs the data check before parseData. handleJSONBody takes the session token
 * only after the base handling succeeds.
 */
#include "qvACCAccountRequest.h"

#include "qvAPIHosts.h"
#include "qvCORLog.h"
#include "qvCORSha1.h"
#include "qvNETHttpPostRequest.h"

namespace qvACC {

namespace {

// Cookie name used in both directions: sent with the request and read back from the response.
const char kSessionCookie[] = "api_session";
const char kNoData[] = "Invalid response. Data object could not be found.";
const char kNoOrEmptyData[] = "Invalid response. Data object could not be found or is empty.";

}  // namespace

void AccountForm::addWhenSet(const std::string& name, const std::string& value) {
    if (!value.empty()) add(name, value);
}

// Only the SHA-1 hex digest of the id's text goes into the form, never the raw id.
void AccountForm::addDeviceID(const DeviceID& id) { add("device_id", qvCOR::Sha1::hexDigest(id.text())); }

AccountRequest::AccountRequest(const AccountCall& call, APIToken token) : call_(call), apiToken_(std::move(token)) {}

qvAPI::EndpointPtr AccountRequest::endpoint() const {
    return qvAPI::Endpoint::forVersion(call_.version)->append(call_.path);
}

std::string AccountRequest::name() const { return call_.name; }

qvNET::HttpRequestPtr AccountRequest::buildHttpRequest() {
    auto request = std::make_shared<qvNET::HttpPostRequest>();
    prepareHttpRequest(*request);
    request->setHeader("Accept", "application/json");
    request->setHeader("Host", qvAPI::defaultHost());
    // Sent whenever the call asks for it, even when the token text is empty.
    if (call_.sendsSession) request->setCookie(kSessionCookie, apiToken_.text());
    // The form holds a reference to request, so it is only used inside this call.
    AccountForm form(*request);
    addFields(form);
    return request;
}

qvAPI::StatusCode AccountRequest::handleJSONBody(const qvNET::HttpResponsePtr& response) {
    const qvAPI::StatusCode status = Request::handleJSONBody(response);
    if (status != qvAPI::kStatusSuccess) {
        if (call_.logName != nullptr) QV_LOG_DEBUG(kLog, call_.logName << "::Impl::handleJSONBody failed");
        return status;
    }
    // Reached only on base success, so a failed reply leaves replyToken_ as it was.
    if (extractAPIToken(response) != qvAPI::kStatusSuccess) {
        if (call_.logName != nullptr) QV_LOG_DEBUG(kLog, call_.logName << "::Impl::handleJSONBody ParseError");
        return qvAPI::kStatusBadReply;
    }
    return qvAPI::kStatusSuccess;
}

qvAPI::StatusCode AccountRequest::extractAPIToken(const qvNET::HttpResponsePtr& response) {
    // When several cookies share the name, the first one is taken.
    const std::vector<qvNET::Cookie> cookies = response->cookies(kSessionCookie);
    if (cookies.empty()) {
        QV_LOG_WARN(kLog, "Could not find session cookie in response");
        return qvAPI::kStatusBadReply;
    }
    replyToken_ = APIToken(cookies.front().value);
    return qvAPI::kStatusSuccess;
}

qvAPI::StatusCode AccountRequest::parseJSONBodyData(const qvAPI::JSONTree& tree) {
    // Ignored skips the lookup, and parseData then receives null.
    if (call_.check == DataCheck::Ignored) return parseData(nullptr);
    const yajl_val_s* data = reply::object(tree.get(), "data");
    const bool empty = reply::members(data) == 0;
    // Example: with Present an empty {} passes; with NonEmpty it fails and logs the call's own
    // text when set, else kNoOrEmptyData.
    if (data == nullptr || (call_.check == DataCheck::NonEmpty && empty)) {
        const char* standard = call_.check == DataCheck::NonEmpty ? kNoOrEmptyData : kNoData;
        QV_LOG_ERROR(kLog, (call_.dataErrorText != nullptr ? call_.dataErrorText : standard));
        return qvAPI::kStatusBadReply;
    }
    return parseData(data);
}

qvAPI::StatusCode AccountRequest::requireText(const yajl_val_s* data, const char* key, std::string& out) const {
    // Read into a local so out keeps its old value on every failure.
    std::string found;
    if (!reply::text(data, key, found)) {
        QV_LOG_WARN(kLog, call_.name << ": Could not find " << key);
        return qvAPI::kStatusBadReply;
    }
    if (found.empty()) return qvAPI::kStatusBadReply;
    out = found;
    return qvAPI::kStatusSuccess;
}

// A result record (no request of its own) answers as a request that never ran.
void AccountRequestHandle::perform() {
    if (impl_) impl_->perform();
}

void AccountRequestHandle::setTask(qvCOR::AsyncTask* task) {
    if (impl_) impl_->setTask(task);
}

void AccountRequestHandle::setResponder(const std::shared_ptr<qvAPI::Responder>& responder) {
    if (impl_) impl_->setResponder(responder);
}

namespace {

// One idle request serves every handle without an implementation; it is created on first use and
// never freed. kNone is static because AccountRequest keeps a reference to its call.
const AccountRequest& idleRequest() {
    static const AccountCall kNone{"", "", 2, false, nullptr, DataCheck::Ignored, nullptr};
    static const AccountRequest* const idle = new AccountRequest(kNone, APIToken());
    return *idle;
}

}  // namespace

const qvAPI::Request& AccountRequestHandle::request() const { return impl_ ? *impl_ : idleRequest(); }

const APIToken& AccountRequestHandle::replyToken() const { return (impl_ ? *impl_ : idleRequest()).replyToken(); }

}  // namespace qvACC
