#include "qvTESTHttpStandIn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yajl/yajl_tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace qvTEST {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each three bytes into four characters. A leftover of one byte gives two characters and
// "==", and a leftover of two gives three and "=": "abcd" becomes 8 characters ending in "==".
std::string base64Encode(const std::string& data) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned n = static_cast<unsigned char>(data[i]) << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Skips padding and every character outside the alphabet, such as line breaks. It gathers 6 bits
// per character and emits a byte whenever 8 are available. The '\0' test is needed because strchr
// finds the terminator for it.
std::string base64Decode(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* found = std::strchr(kAlphabet, c);
        if (c == '=' || c == '\0' || found == nullptr) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(found - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each header becomes a two-element JSON array, which keeps both the order and repeated names.
std::string headerArray(const HeaderList& headers) {
    std::string out = "[";
    for (const auto& header : headers) {
        if (out.size() > 1) out += ",";
        out += "[" + quoted(header.first) + "," + quoted(header.second) + "]";
    }
    return out + "]";
}

using Tree = std::unique_ptr<yajl_val_s, decltype(&yajl_tree_free)>;

// yajl_tree_get takes a path of keys ended by a null; this is a path of one key.
const yajl_val_s* member(const yajl_val_s* object, const char* key) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(const_cast<yajl_val>(object), path, yajl_t_any);
}

// A missing or non-string member gives "".
std::string text(const yajl_val_s* object, const char* key) {
    const yajl_val_s* value = member(object, key);
    return value != nullptr && YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : std::string();
}

// Entries that are not arrays of exactly two are skipped.
HeaderList pairs(const yajl_val_s* object, const char* key) {
    HeaderList list;
    const yajl_val_s* value = member(object, key);
    if (value == nullptr || !YAJL_IS_ARRAY(value)) return list;
    for (size_t i = 0; i < value->u.array.len; ++i) {
        const yajl_val_s* entry = value->u.array.values[i];
        if (!YAJL_IS_ARRAY(entry) || entry->u.array.len != 2) continue;
        list.emplace_back(YAJL_GET_STRING(entry->u.array.values[0]), YAJL_GET_STRING(entry->u.array.values[1]));
    }
    return list;
}

// Any nonzero status from the shell becomes an exception.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("HttpStandIn: failed: " + command);
}

}  // namespace

// Case-insensitive, and the first match wins; "" when none matches.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
    }
    return std::string();
}

std::optional<std::string> RecordedRequest::field(const std::string& name) const {
    for (const auto& entry : fields) {
        if (entry.first == name) return entry.second;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) values.push_back(entry.second);
    }
    return values;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return !headerValues(name).empty(); }

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : headers) names.push_back(entry.first);
    return names;
}

// Holds the child's pipes and ports. The mutex keeps each command paired with its own reply line
// when calls come from several threads.
struct HttpStandIn::Impl {
    TempFolder folder;
    pid_t pid = -1;
    int input = -1;         // the stand-in's standard input
    FILE* output = nullptr;  // its standard output
    uint16_t http = 0, https = 0, proxy = 0;
    mutable std::mutex lock;

    // Order matters: the CA key and certificate must exist before the server CSR is signed. The
    // extension file gives the server certificate the names localhost and 127.0.0.1. Paths are
    // single-quoted for the shell.
    void makeCertificates() {
        const std::string dir = folder.path().string();
        const std::string quiet = " >/dev/null 2>&1";
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3"
            " -keyout '" + dir + "/ca.key' -out '" + dir + "/ca.crt' -subj '/CN=Test HTTP CA'"
            " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'" + quiet);
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout '" + dir + "/server.key' -out '" + dir + "/server.csr' -subj '/CN=localhost'" + quiet);
        folder.write("server.ext",
                     "basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyAgreement\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        run("openssl x509 -req -in '" + dir + "/server.csr' -CA '" + dir + "/ca.crt' -CAkey '" + dir +
            "/ca.key' -CAcreateserial -days 3 -extfile '" + dir + "/server.ext' -out '" + dir + "/server.crt'" + quiet);
    }

    // Both pipes are close-on-exec. dup2 in the child gives fresh descriptors 0 and 1 without that
    // flag, so only those survive exec. "-u" makes python3 unbuffered, so each reply line arrives
    // at once.
    void start() {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("HttpStandIn: pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        const std::string script = sourceDir() + "/tests/support/qvTESTHttpStandIn.py";
        const std::string certificate = (folder.path() / "server.crt").string();
        const std::string key = (folder.path() / "server.key").string();
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-u"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(certificate.c_str()), const_cast<char*>(key.c_str()), nullptr};
        const int failed = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends, so a read sees end of file once the child exits.
        close(toChild[0]);
        close(fromChild[1]);
        if (failed != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            pid = -1;
            throw std::runtime_error("HttpStandIn: cannot start python3");
        }
        input = toChild[1];
        output = fdopen(fromChild[0], "r");
        Tree ready = readLine();
        const char* http_[] = {"http", nullptr};
        const char* https_[] = {"https", nullptr};
        const char* proxy_[] = {"proxy", nullptr};
        const yajl_val_s* h = yajl_tree_get(ready.get(), http_, yajl_t_number);
        const yajl_val_s* s = yajl_tree_get(ready.get(), https_, yajl_t_number);
        const yajl_val_s* p = yajl_tree_get(ready.get(), proxy_, yajl_t_number);
        if (h == nullptr || s == nullptr || p == nullptr) throw std::runtime_error("HttpStandIn: no ready line");
        http = static_cast<uint16_t>(YAJL_GET_INTEGER(h));
        https = static_cast<uint16_t>(YAJL_GET_INTEGER(s));
        proxy = static_cast<uint16_t>(YAJL_GET_INTEGER(p));
    }

    // getline allocates the line, which is freed at once. End of file, or an empty read, means the
    // child is gone and throws.
    Tree readLine() {
        char* line = nullptr;
        size_t capacity = 0;
        const ssize_t length = getline(&line, &capacity, output);
        std::string text = length > 0 ? std::string(line, static_cast<size_t>(length)) : std::string();
        std::free(line);
        if (text.empty()) throw std::runtime_error("HttpStandIn: the stand-in ended");
        char error[256] = {0};
        Tree tree(yajl_tree_parse(text.c_str(), error, sizeof error), &yajl_tree_free);
        if (!tree) throw std::runtime_error("HttpStandIn: bad control line: " + text);
        return tree;
    }

    // Writes one command line and reads one reply, which must contain "ok": true or the call
    // throws.
    Tree exchange(const std::string& command) {
        std::lock_guard<std::mutex> guard(lock);
        const std::string line = command + "\n";
        if (write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("HttpStandIn: cannot write a command");
        }
        Tree reply = readLine();
        const char* okPath[] = {"ok", nullptr};
        const yajl_val_s* ok = yajl_tree_get(reply.get(), okPath, yajl_t_any);
        if (ok == nullptr || !YAJL_IS_TRUE(ok)) throw std::runtime_error("HttpStandIn: command refused: " + command);
        return reply;
    }

    // The quit exchange may fail if the child already ended, so its exception is swallowed. The
    // child then gets up to 100 × 20 ms = 2 s to exit before SIGKILL, and waitpid reaps it either
    // way.
    void stop() {
        if (pid <= 0) return;
        try {
            exchange("{\"cmd\":\"quit\"}");
        } catch (const std::exception&) {
        }
        close(input);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output != nullptr) fclose(output);
    }
};

// Certificates come first because the script receives their paths when it starts.
HttpStandIn::HttpStandIn() : impl_(new Impl) {
    impl_->makeCertificates();
    impl_->start();
}

HttpStandIn::~HttpStandIn() { impl_->stop(); }

uint16_t HttpStandIn::httpPort() const { return impl_->http; }
uint16_t HttpStandIn::httpsPort() const { return impl_->https; }
uint16_t HttpStandIn::proxyPort() const { return impl_->proxy; }

// The HTTP URL uses the address; the HTTPS URL uses "localhost", which the certificate names.
std::string HttpStandIn::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->http) + path;
}

std::string HttpStandIn::httpsUrl(const std::string& path) const { return "https://" + httpsHost() + path; }

std::string HttpStandIn::httpsHost() const { return "localhost:" + std::to_string(impl_->https); }

std::string HttpStandIn::caFile() const { return (impl_->folder.path() / "ca.crt").string(); }
std::string HttpStandIn::certificateFile() const { return (impl_->folder.path() / "server.crt").string(); }
std::string HttpStandIn::keyFile() const { return (impl_->folder.path() / "server.key").string(); }

// kActions is indexed by the enum's value, so its order must follow HttpReply::Action: Answer,
// Stall, Close, Hold.
void HttpStandIn::setReply(const std::string& path, const HttpReply& reply) {
    static const char* kActions[] = {"answer", "stall", "close", "hold"};
    std::string chunks = "[";
    for (const std::string& chunk : reply.chunks) {
        if (chunks.size() > 1) chunks += ",";
        chunks += quoted(base64Encode(chunk));
    }
    chunks += "]";
    impl_->exchange("{\"cmd\":\"reply\",\"path\":" + quoted(path) + ",\"reply\":{\"status\":" +
                    std::to_string(reply.status) + ",\"headers\":" + headerArray(reply.headers) +
                    ",\"body_b64\":" + quoted(base64Encode(reply.body)) + ",\"chunks_b64\":" + chunks +
                    ",\"chunk_delay_ms\":" + std::to_string(reply.chunkDelayMs) +
                    ",\"no_length\":" + (reply.omitContentLength ? "true" : "false") +
                    ",\"action\":" + quoted(kActions[static_cast<int>(reply.action)]) + "}}");
}

void HttpStandIn::setProxy(const ProxyBehaviour& behaviour) {
    std::string challenges = "[";
    for (const std::string& challenge : behaviour.challenges) {
        if (challenges.size() > 1) challenges += ",";
        challenges += quoted(challenge);
    }
    challenges += "]";
    impl_->exchange("{\"cmd\":\"proxy\",\"challenges\":" + challenges +
                    ",\"connect_status\":" + std::to_string(behaviour.connectStatus) +
                    ",\"connect_headers\":" + headerArray(behaviour.connectHeaders) + "}");
}

// Fetches every record and filters afterwards; an empty listener keeps all of them.
std::vector<RecordedRequest> HttpStandIn::requests(const std::string& listener) const {
    Tree reply = impl_->exchange("{\"cmd\":\"requests\"}");
    const char* path[] = {"requests", nullptr};
    const yajl_val_s* list = yajl_tree_get(reply.get(), path, yajl_t_array);
    std::vector<RecordedRequest> records;
    for (size_t i = 0; list != nullptr && i < list->u.array.len; ++i) {
        const yajl_val_s* entry = list->u.array.values[i];
        RecordedRequest record;
        record.listener = text(entry, "listener");
        if (!listener.empty() && record.listener != listener) continue;
        record.method = text(entry, "method");
        record.target = text(entry, "target");
        record.path = text(entry, "path");
        record.headers = pairs(entry, "headers");
        record.body = base64Decode(text(entry, "body_b64"));
        record.fields = pairs(entry, "fields");
        records.push_back(std::move(record));
    }
    return records;
}

// Polls every 10 ms and checks before looking at the deadline, so a zero timeout still checks
// once.
bool HttpStandIn::waitForRequests(size_t count, const std::string& listener,
                                  std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (requests(listener).size() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HttpStandIn::clearRequests() { impl_->exchange("{\"cmd\":\"clear\"}"); }

// Lets stalled and held replies proceed; held ones are then answered.
void HttpStandIn::releaseStalled() { impl_->exchange("{\"cmd\":\"release\"}"); }

}  // namespace qvTEST
