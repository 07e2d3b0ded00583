/*
 * Gathers what libcurl delivers for one transfer and turns it into readable results. prepare()
 * registers two static callbacks with this object as their user pointer, and while the transfer
 * runs they append raw header bytes to a string and body bytes to a stream. finish() then splits
 * the header text into a multimap keyed by lower-cased name, tagging each entry with the reply
 * block it came from. It passes only the last block's Set-Cookie values to parseCookie and moves
 * the body out of its stream.
 */
#include "qvNETHttpResponse.h"

#include <boost/algorithm/string.hpp>
#include <boost/thread/exceptions.hpp>

#include "qvCORLog.h"

#include "qvNETCurl.h"
#include "qvNETHttpConstants.h"

namespace qvNET {

namespace {

const char kBlanks[] = " \t";
const char kSetCookie[] = "set-cookie";
const char kStatusLinePrefix[] = "HTTP/";

// ASCII-only: bytes outside A-Z stay as they are, so "Set-Cookie" and "SET-COOKIE" both become
// "set-cookie", the form headers_ is keyed by.
std::string lowerCased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Empty or all-blank text gives an empty string; otherwise, for "  a b\t", first is 2 and last is
// 4, so substr(2, 3) returns "a b".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && boost::iequals(text.substr(0, prefix.size()), prefix);
}

// Nothing may propagate through libcurl: a slot of a download's signals that throws (an
// interruption point reached inside it, for instance) ends the transfer instead, by refusing
// the bytes; the request raises the interruption once libcurl has returned.
size_t bodyCallback(char* data, size_t size, size_t count, void* user) {
    // Returning anything other than length makes libcurl end the transfer with a write error;
    // every exception path below falls through to return 0.
    const size_t length = size * count;
    auto* response = static_cast<HttpResponse*>(user);
    try {
        return response->onBodyData(data, length) ? length : 0;
    } catch (const boost::thread_interrupted&) {
        response->abandonForInterruption();
    } catch (const std::exception& e) {
        QV_LOG_ERROR(kLog, "HttpResponse: transfer ended by an exception of a body handler: " << e.what());
    } catch (...) {
        QV_LOG_ERROR(kLog, "HttpResponse: transfer ended by an exception of a body handler");
    }
    return 0;
}

size_t headerCallback(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    static_cast<HttpResponse*>(user)->onHeaderData(data, length);
    return length;
}

}  // namespace

std::vector<std::string> HttpResponse::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    auto range = headers_.equal_range(lowerCased(name));
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
}

std::vector<Cookie> HttpResponse::cookies(const std::string& name) const {
    std::vector<Cookie> found;
    auto range = cookies_.equal_range(lowerCased(name));
    for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
    return found;
}

bool HttpResponse::proxyAuthenticationRequired() const {
    // Through a proxy to an https URL the proxy answers in its CONNECT reply, so only
    // connectStatus_ counts; with no proxy, or a plain URL through one, httpStatus_ decides.
    if (proxy_ && startsWithNoCase(url_, kHttpsSchemePrefix)) return connectStatus_ == 407;
    return httpStatus_ == 407;
}

bool HttpResponse::prepare(CURL* handle) {
    const Curl& curl = Curl::loaded();
    // The first option libcurl refuses returns false at once, leaving handle_ null; the callbacks
    // get this object as their user pointer, so it must outlive the transfer.
    if (curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &bodyCallback) != CURLE_OK) return false;
    if (curl.easySetopt(handle, CURLOPT_WRITEDATA, this) != CURLE_OK) return false;
    if (curl.easySetopt(handle, CURLOPT_HEADERFUNCTION, &headerCallback) != CURLE_OK) return false;
    if (curl.easySetopt(handle, CURLOPT_HEADERDATA, this) != CURLE_OK) return false;
    handle_ = handle;
    return true;
}

// Both steps consume their buffers, so a second call adds no headers and leaves the body empty.
void HttpResponse::finish() {
    parseHeaders();
    takeBody();
}

void HttpResponse::onHeaderData(const char* data, size_t length) { headerBuffer_.append(data, length); }

bool HttpResponse::onBodyData(const char* data, size_t length) {
    bodyBuffer_.write(data, static_cast<std::streamsize>(length));
    return true;
}

void HttpResponse::takeBody() {
    body_ = bodyBuffer_.str();
    bodyBuffer_.str(std::string());
}

void HttpResponse::parseHeaders() {
    struct Entry {
        std::string name;
        std::string value;
        size_t block;
    };
    std::vector<Entry> entries;
    std::vector<std::string> lines;
    boost::split(lines, headerBuffer_, boost::is_any_of(kHeaderLineSeparators));

    // Counts the status lines seen; after the loop it is the number of the last reply block, for
    // example 2 behind a proxy's CONNECT reply.
    size_t block = 0;
    std::string currentName;
    for (const std::string& line : lines) {
        // A line that starts with a continuation character after some header has been seen is
        // folded onto the latest value with one space: "X: a" then "\tb" gives "a b".
        if (!currentName.empty() && !line.empty() && kHeaderContinuationChars.find(line[0]) != std::string::npos) {
            if (!entries.empty()) entries.back().value += " " + trimmed(line);
            continue;
        }
        if (line.compare(0, sizeof(kStatusLinePrefix) - 1, kStatusLinePrefix) == 0) {
            ++block;  // the status line of the next reply
            continue;
        }
        const size_t colon = line.find(kHeaderNameSeparator);
        if (colon == std::string::npos) continue;
        currentName = lowerCased(line.substr(0, colon));
        entries.push_back({currentName, trimmed(line.substr(colon + 1)), block});
    }
    headerBuffer_.clear();

    for (const Entry& entry : entries) headers_.emplace(entry.name, entry.value);
    for (const Entry& entry : entries) {
        // The name is compared with the lower-case constant because the entries' names were
        // lower-cased above.
        if (entry.name == kSetCookie && entry.block == block) parseCookie(entry.value);
    }
}

// Set-Cookie: name=value; Domain=d; Path=/p; HttpOnly; Secure; Expires=...
// Runs of ";" count as one separator; attributes other than the four are ignored.
void HttpResponse::parseCookie(const std::string& value) {
    std::vector<std::string> pieces;
    boost::split(pieces, value, boost::is_any_of(kCookieAttributeSeparator), boost::token_compress_on);
    for (std::string& piece : pieces) piece = trimmed(piece);
    if (pieces.empty()) return;
    const size_t equals = pieces[0].find('=');
    // A first piece without "=" drops the whole cookie, so "abc; Path=/" stores nothing, while
    // "a=" gives name "a" with an empty value.
    if (equals == std::string::npos) return;

    Cookie cookie;
    cookie.name = pieces[0].substr(0, equals);
    cookie.value = pieces[0].substr(equals + 1);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (startsWithNoCase(piece, "domain=")) {
            // The offsets 7 and 5 are the lengths of "domain=" and "path="; the match ignores
            // case, so "Domain=x" gives "x".
            cookie.domain = piece.substr(7);
        } else if (startsWithNoCase(piece, "path=")) {
            cookie.path = piece.substr(5);
        } else if (startsWithNoCase(piece, "HttpOnly")) {
            cookie.httpOnly = true;
        } else if (startsWithNoCase(piece, "Secure")) {
            cookie.secure = true;
        }
    }
    cookies_.emplace(cookie.name, cookie);
}

}  // namespace qvNET
