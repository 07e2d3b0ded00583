#pragma once
// qvNET::Curl: the libcurl functions the HTTP layer calls, opened at the first transfer.
//
// No program of the product links libcurl. The first HttpRequest::perform opens "libcurl.so.4"
// with dlopen, resolves every function below once and runs curl_global_init; a program that
// never makes a transfer (the service, until it is asked to update) never maps libcurl nor the
// TLS, PKCS#11, Kerberos and LDAP libraries under it, whose set-up at load costs the service
// about 3 MB of resident memory while it holds a connection. A process that has libcurl loaded
// already (a test program linking it) gets that same copy, with its global state.
//
// Threads: `instance` may be called from any thread; the first call loads, concurrent first
// calls wait for it (std::call_once), and the outcome (the table, or the failure) is kept for
// the life of the process: a missing library is reported once at ERROR and every later transfer
// fails at once, without trying again. The table is read-only after loading and never unloaded.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace qvNET {

struct Curl {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* handle) = nullptr;
    void (*easyCleanup)(CURL* handle) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    CURLSH* (*shareInit)() = nullptr;
    CURLSHcode (*shareSetopt)(CURLSH* share, CURLSHoption option, ...) = nullptr;
    CURLSHcode (*shareCleanup)(CURLSH* share) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
    curl_mime* (*mimeInit)(CURL* handle) = nullptr;
    curl_mimepart* (*mimeAddpart)(curl_mime* mime) = nullptr;
    CURLcode (*mimeName)(curl_mimepart* part, const char* name) = nullptr;
    CURLcode (*mimeData)(curl_mimepart* part, const char* data, size_t size) = nullptr;
    void (*mimeFree)(curl_mime* mime) = nullptr;

    // The program's libcurl, loaded and set up by the first call; nullptr when it cannot be
    // loaded (the reason is in loadError and was logged once).
    static const Curl* instance();
    // The program's libcurl where a libcurl handle proves it is loaded (a handle exists only
    // after instance() succeeded).
    static const Curl& loaded() { return *instance(); }
    // Why loading failed ("<library>: <reason>"); empty when it succeeded. Loads like instance().
    static const std::string& loadError();

    // Opens `library` and resolves every function of the table, without setting libcurl up.
    // nullptr and `error` ("<library>: <reason>") when the library or one function is missing.
    static std::unique_ptr<Curl> open(const std::string& library, std::string& error);
};

}  // namespace qvNET
