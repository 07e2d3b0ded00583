/*
 * Runs one web-API call and turns its outcome into a StatusCode. perform asks the subclass for the
 * endpoint and the HTTP request, completes the request with prepareHttpRequest and sends it
 * through the responder. It then stores what parseHttpResponse derives. parseHttpResponse copies
 * the transport codes into the request before checking them, so dumpErrors, isSSLError and log
 * read the codes of the last reply. errorCodePrefix maps an API error code to its group prefix by
 * range.
 */
#include "qvAPIRequest.h"

#include <boost/thread/exceptions.hpp>
#include <chrono>
#include <sstream>

#include "qvAPISecretMask.h"
#include "qvCORLog.h"

namespace qvAPI {

namespace {

// The text of the exception being handled (call inside a catch block only).
std::string exceptionText() {
    // Rethrowing the active exception lets one helper name both std::exception and unknown types.
    // Outside a catch block a bare throw calls std::terminate.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

std::string errorCodePrefix(int32_t code) {
    // Bounds are exclusive and ascending, so the first bound above the code wins: 599 gives "QV",
    // 650 gives "REG", and 2100 or more gives an empty text.
    static const std::pair<int32_t, const char*> kUpperBounds[] = {
        {600, "QV"}, {800, "REG"}, {1000, "DSC"}, {1200, "RES"}, {1400, "EXT"}, {1700, "CHP"}, {1900, "TRN"}, {2100, "UPD"},
    };
    for (const auto& bound : kUpperBounds) {
        if (code < bound.first) return bound.second;
    }
    return std::string();
}

void Request::perform() {
    const auto start = std::chrono::steady_clock::now();
    std::string url;
    // Set only after the responder returned, so the catch below tells a failed transfer (network
    // error) from a failed parse (bad reply).
    bool answered = false;
    try {
        const EndpointPtr target = endpoint();
        url = target ? target->url() : std::string();
        qvNET::HttpRequestPtr request = buildHttpRequest();
        // Ends with the network-error status and skips the timing log at the end.
        if (!request) {
            QV_LOG_ERROR(kLog, name() << ": no HTTP request was built");
            status_ = kStatusNetworkError;
            return;
        }
        prepareHttpRequest(*request);
        if (!responder_) responder_ = std::make_shared<NetworkResponder>();
        QV_LOG_DEBUG(kLog, "Request started: " << url);
        const qvNET::HttpResponsePtr response = responder_->send(request);
        answered = static_cast<bool>(response);
        status_ = parseHttpResponse(response);
    } catch (const boost::thread_interrupted&) {
        throw;  // a cancelled download ends as the task's interruption
    } catch (...) {
        // Callers wait for the outcome: an escaping exception is a failed call, never a
        // missing one. Before a reply it is the transfer that failed, after it the reply.
        status_ = answered ? kStatusBadReply : kStatusNetworkError;
        QV_LOG_ERROR(kLog, name() << ": the call ended by an exception: " << exceptionText());
    }
    // The steady clock cannot go backwards, and the time is logged even after a caught exception.
    const long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    QV_LOG_DEBUG(kLog, url << " ==> " << elapsed << "ms");
}

StatusCode Request::parseHttpResponse(const qvNET::HttpResponsePtr& response) {
    if (!response) return kStatusNetworkError;
    QV_LOG_TRACE(kLog, "Server HTTP Response status: " << response->httpStatus());
    QV_LOG_TRACE(kLog, maskSecrets(response->body()));
    networkCode_ = response->networkCode();
    networkErrorText_ = response->errorText();
    httpStatus_ = response->httpStatus();
    connectStatus_ = response->connectStatus();
    // A CONNECT status of 0 passes, as does 200. The check comes before the network code, so a
    // failed tunnel is reported as an HTTP error.
    if (connectStatus_ != 0 && connectStatus_ != 200) {
        dumpErrors("HTTP CONNECT error: ");
        return kStatusHttpError;
    }
    if (networkCode_ != 0) {
        dumpErrors("Network error: ");
        return kStatusNetworkError;
    }
    // Only 200 reaches body handling unless a subclass overrides isHttpStatusOK. The base non-JSON
    // handler always gives a bad reply, so a non-JSON request must override it.
    if (isHttpStatusOK(response)) return expectsJSON() ? handleJSONBody(response) : handleNonJSONBody(response);
    dumpErrors("Bad server response: ");
    return kStatusHttpError;
}

bool Request::isHttpStatusOK(const qvNET::HttpResponsePtr& response) const { return response->httpStatus() == 200; }

StatusCode Request::handleNonJSONBody(const qvNET::HttpResponsePtr&) { return kStatusBadReply; }

StatusCode Request::parseJSONBodyData(const JSONTree&) { return kStatusBadReply; }

void Request::dumpErrors(const std::string& prefix) const {
    QV_LOG_ERROR(kLog, prefix << "(network code: " << networkCode_ << ", "
                                 << " network error message " << networkErrorText_ << ", "
                                 << "connect status: " << connectStatus_ << ", "
                                 << "http status: " << httpStatus_ << ")");
}

// Reads the code stored by the last parseHttpResponse, so before any reply it is 0 and the result
// is false.
bool Request::isSSLError() const {
    switch (networkCode_) {
        case 35: case 51: case 53: case 54: case 58: case 59: case 60:
        case 64: case 66: case 77: case 80: case 82: case 83:
            return true;
        default:
            return false;
    }
}

void log(const Request& request) {
    if (!QV_LOGGER(kLog)->isDebugEnabled()) return;
    std::ostringstream text;
    text << "Request status:\n"
         << "\tnetworkCode: " << request.networkCode() << "\n"
         << "\tconnectStatus: " << request.connectStatus() << "\n"
         << "\thttpStatus: " << request.httpStatus() << "\n"
         << "\tapi errors: ";
    // Entries are written as {code,message} with no separator between them.
    for (const Error& error : request.errors()) text << "{" << error.code << "," << error.message << "}";
    QV_LOG_DEBUG(kLog, text.str());
}

}  // namespace qvAPI
