#pragma once
// qvACC::AccountRequest: what every account call of the web API shares, so each call's own
// class holds only its inputs, its form fields and its reply parser.
//
// One call is one POST of a multipart form to  https://<current host>/v<version>/<path>:
//
//     Accept: application/json
//     Host: <default API host>            also when the URL names a fallback address
//     Cookie: api_session=<API token>     unless the call signs in (sent also when empty)
//     <the client headers of qvAPI::Request>
//     form fields, sorted by name; every "device_id" is the upper-case SHA-1 hex digest of
//     the device id, never the id itself; fields marked "when set" are left out when empty
//
// Reply: { "return_code": {...}, "data": {...} }. After the base has accepted a zero return
// code, the call's data check runs (DataCheck), then the call's parser; a successful parse
// ends by taking the new token from the reply's "api_session" cookie (none: status 2, what
// was parsed stays). A logging call writes "<log name>::Impl::handleJSONBody failed" or
// "... ParseError" at DEBUG on those failures.
//
// Threads: built on the caller's thread, performed on one pool thread, read afterwards; no
// lock (one thread at a time). The public objects share the implementation through
// AccountRequestHandle: copies share one status and one set of results.
#include <memory>
#include <string>

#include "qvACCAPIToken.h"
#include "qvACCDeviceID.h"
#include "qvACCReplyJSON.h"
#include "qvAPIRequest.h"

namespace qvACC {

enum class DataCheck {
    Ignored,   // "data" is not looked at
    Present,   // "data" must be an object (it may be empty)
    NonEmpty,  // "data" must be an object with at least one member
};

// The fixed description of one call (one constant per call class).
struct AccountCall {
    const char* path;
    const char* name;           // qvAPI::Request::name
    unsigned version;           // the "v<version>" segment
    bool sendsSession;          // sends the "api_session" cookie
    const char* logName;        // the class named in the DEBUG failure texts; null: no such texts
    DataCheck check;
    const char* dataErrorText;  // null: the standard text of the check
};

// The form of one call, as the call's class adds its fields.
class AccountForm {
public:
    explicit AccountForm(qvNET::HttpRequest& request) : request_(request) {}
    void add(const std::string& name, const std::string& value) { request_.addField(name, value); }
    // Left out when the value is empty.
    void addWhenSet(const std::string& name, const std::string& value);
    // "device_id": the digest of the id.
    void addDeviceID(const DeviceID& id);

private:
    qvNET::HttpRequest& request_;
};

class AccountRequest : public qvAPI::Request {
public:
    AccountRequest(const AccountCall& call, APIToken token);

    qvAPI::EndpointPtr endpoint() const override;
    std::string name() const override;
    qvNET::HttpRequestPtr buildHttpRequest() override;
    bool hasBodyData() const override { return true; }
    qvAPI::StatusCode handleJSONBody(const qvNET::HttpResponsePtr& response) override;
    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree& reply) override;

    // Takes the reply token from the response's "api_session" cookie: 0, or 2 without one.
    qvAPI::StatusCode extractAPIToken(const qvNET::HttpResponsePtr& response);

    const AccountCall& call() const { return call_; }
    const APIToken& apiToken() const { return apiToken_; }
    // The token of the last successful reply; empty until then.
    const APIToken& replyToken() const { return replyToken_; }

protected:
    // The call's own form fields (none by default).
    virtual void addFields(AccountForm& form) const {}
    // The call's own reading of "data", once the check passed (data is null for Ignored).
    virtual qvAPI::StatusCode parseData(const yajl_val_s* data) { return qvAPI::kStatusSuccess; }
    // A text the reply must carry: missing (or not a text) logs WARN "<name>: Could not find
    // <key>" and gives 2; empty gives 2 silently; otherwise stored in out, 0.
    qvAPI::StatusCode requireText(const yajl_val_s* data, const char* key, std::string& out) const;

private:
    const AccountCall& call_;
    const APIToken apiToken_;
    APIToken replyToken_;
};

// What every public request object offers: perform, setTask and the status through request.
// Copies share the implementation.
class AccountRequestHandle {
public:
    void perform();
    void setTask(qvCOR::AsyncTask* task);
    const qvAPI::Request& request() const;
    int networkCode() const { return request().networkCode(); }
    // The session token of the last successful reply ("api_session"); empty until then.
    const APIToken& replyToken() const;
    // The sender (qvAPI::Request::setResponder); tests and the fuzz target put a fake there.
    void setResponder(const std::shared_ptr<qvAPI::Responder>& responder);

protected:
    explicit AccountRequestHandle(std::shared_ptr<AccountRequest> impl) : impl_(std::move(impl)) {}
    ~AccountRequestHandle() = default;
    AccountRequestHandle(const AccountRequestHandle&) = default;
    AccountRequestHandle& operator=(const AccountRequestHandle&) = default;

    // The implementation as the call's own class (used where that class is complete).
    template <class Impl>
    Impl& as() const {
        return static_cast<Impl&>(*impl_);
    }

    std::shared_ptr<AccountRequest> impl_;
};

}  // namespace qvACC
