#pragma once
// qvTEST::HttpStandIn: a local HTTP server, the same server over HTTPS, and an HTTP proxy,
// for tests of everything that talks HTTP. All three listen on 127.0.0.1 at ports the system
// picks, so test programs can run side by side without a private network.
//
// The servers are a python3 program (qvTESTHttpStandIn.py, standard library only) driven
// over its standard input and output; this class starts it, makes a fresh CA and a server
// certificate (names "localhost" and 127.0.0.1) with the openssl command, and stops it when
// destroyed. Calls are thread-safe (one control exchange at a time).
//
//     qvTEST::HttpStandIn server;                        // throws std::runtime_error on failure
//     qvTEST::HttpReply reply;
//     reply.headers = {{"Set-Cookie", "api_session=abc; Path=/"}};
//     reply.body = R"({"return_code": {"0": "OK"}})";
//     server.setReply("/v4/call", reply);                // "*" answers every other path
//     ... perform a request to server.httpsUrl("/v4/call") with server.caFile() ...
//     auto seen = server.requests();                     // method, path, headers, fields
//
// Paths without a reply get 404. Replies can also stall (keep the connection open without an
// answer until releaseStalled() or the stand-in stops), close without an answer, send their
// body in chunks with a pause between, or omit Content-Length.
//
// The proxy forwards absolute-URI requests and tunnels CONNECT to loopback destinations
// only. setProxy makes it answer 407 with the given Proxy-Authenticate values to any request
// or CONNECT without a Proxy-Authorization header (any value is then accepted: the tests read
// what was sent), and lets CONNECT be answered with another status or with extra headers.
// Every request is recorded with its listener: "http", "https" or "proxy" (one record per
// request the proxy saw, CONNECT included; forwarded requests are recorded again by the server
// that answered them).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvTEST {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    enum class Action {
        Answer,  // status, headers, body
        Stall,   // read the request, then hold the connection without answering
        Close,   // read the request, then close without answering
        Hold,    // read the request, wait for releaseStalled, then answer as Answer does
    };
    int status = 200;
    HeaderList headers;                // sent in this order; repeated names allowed
    std::string body;
    std::vector<std::string> chunks;   // when not empty: the body, written and flushed piece by piece
    int chunkDelayMs = 0;              // pause between two chunks
    bool omitContentLength = false;
    Action action = Action::Answer;
};

// The same reply, held until releaseStalled(): the test chooses when it is answered.
inline HttpReply held(HttpReply reply) {
    reply.action = HttpReply::Action::Hold;
    return reply;
}

struct ProxyBehaviour {
    std::vector<std::string> challenges;  // Proxy-Authenticate values of the 407; empty: no 407
    int connectStatus = 200;              // answer to an accepted CONNECT
    HeaderList connectHeaders;            // extra headers of the CONNECT answer
};

struct RecordedRequest {
    std::string listener;  // "http", "https" or "proxy"
    std::string method;
    std::string target;    // as on the request line
    std::string path;      // without the query
    HeaderList headers;    // as received, in order
    std::string body;
    HeaderList fields;     // the parts of a multipart form, in order

    // The first value of the header (name compared ignoring case), or "" when absent.
    std::string header(const std::string& name) const;
    std::vector<std::string> headerValues(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // Header names in the order received.
    std::vector<std::string> headerNames() const;
    // The value of the first form field of that name (names compared exactly), if there is one.
    std::optional<std::string> field(const std::string& name) const;
};

class HttpStandIn {
public:
    HttpStandIn();
    ~HttpStandIn();
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    uint16_t httpPort() const;
    uint16_t httpsPort() const;
    uint16_t proxyPort() const;
    // "http://127.0.0.1:<port><path>" and "https://localhost:<port><path>".
    std::string httpUrl(const std::string& path) const;
    std::string httpsUrl(const std::string& path) const;
    // "localhost:<https port>", a host for URLs that the certificate names.
    std::string httpsHost() const;
    // The PEM file of the CA that signed the server certificate.
    std::string caFile() const;
    // The server's certificate (names "localhost" and 127.0.0.1) and its key, PEM files.
    std::string certificateFile() const;
    std::string keyFile() const;

    void setReply(const std::string& path, const HttpReply& reply);
    void setProxy(const ProxyBehaviour& behaviour);
    // Every request recorded so far, in arrival order (optionally of one listener).
    std::vector<RecordedRequest> requests(const std::string& listener = "") const;
    // Waits until at least count requests (of the listener, when given) were recorded.
    bool waitForRequests(size_t count, const std::string& listener = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();
    void releaseStalled();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvTEST
