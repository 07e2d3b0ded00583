/*
 * Loads libcurl at run time: open maps the library with dlopen and fills the function table
 * through dlsym, and loadOnce runs that plus curl_global_init exactly once, keeping either the
 * table or the error text. instance and loadError both go through loadOnce, so whichever is called
 * first triggers the load, and a failure is final for the process.
 */
#include "qvNETCurl.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

#include "qvCORLog.h"

namespace qvNET {

namespace {

// The soname of the libcurl the headers describe (ABI 4, the only one since libcurl 7.16).
const char kLibrary[] = "libcurl.so.4";

struct Loaded {
    std::unique_ptr<Curl> curl;
    std::string error;
};

Loaded& loadOnce() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded.curl = Curl::open(kLibrary, loaded.error);
        // Failure to open leaves curl null with error already set by open.
        if (!loaded.curl) {
            QV_LOG_ERROR(kLog, "HTTP is unavailable: libcurl could not be loaded (" << loaded.error << ")");
            return;
        }
        const CURLcode code = loaded.curl->globalInit(CURL_GLOBAL_ALL | CURL_GLOBAL_ACK_EINTR);
        if (code != CURLE_OK) {
            loaded.error = std::string(kLibrary) + ": curl_global_init failed with code " + std::to_string(code);
            QV_LOG_ERROR(kLog, "HTTP is unavailable: " << loaded.error);
            // Dropping the table makes instance return nullptr, so later transfers fail like a
            // missing library.
            loaded.curl.reset();
        }
    });
    return loaded;
}

// Every entry of the table with its exported name: one list, so a new function is one line.
template <typename Table>
bool resolveAll(void* library, Table& curl, std::string& missing) {
    const auto resolve = [&](auto& function, const char* name) {
        // After the first missing name every later entry is skipped, so missing names the first
        // absent function in list order.
        if (!missing.empty()) return;
        void* symbol = ::dlsym(library, name);
        if (symbol == nullptr) {
            missing = name;
            return;
        }
        // The symbol is cast to the entry's own pointer type, taken from the reference with
        // remove_reference_t.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    resolve(curl.globalInit, "curl_global_init");
    resolve(curl.easyInit, "curl_easy_init");
    resolve(curl.easySetopt, "curl_easy_setopt");
    resolve(curl.easyGetinfo, "curl_easy_getinfo");
    resolve(curl.easyPerform, "curl_easy_perform");
    resolve(curl.easyCleanup, "curl_easy_cleanup");
    resolve(curl.easyStrerror, "curl_easy_strerror");
    resolve(curl.shareInit, "curl_share_init");
    resolve(curl.shareSetopt, "curl_share_setopt");
    resolve(curl.shareCleanup, "curl_share_cleanup");
    resolve(curl.slistAppend, "curl_slist_append");
    resolve(curl.slistFreeAll, "curl_slist_free_all");
    resolve(curl.mimeInit, "curl_mime_init");
    resolve(curl.mimeAddpart, "curl_mime_addpart");
    resolve(curl.mimeName, "curl_mime_name");
    resolve(curl.mimeData, "curl_mime_data");
    resolve(curl.mimeFree, "curl_mime_free");
    return missing.empty();
}

}  // namespace

const Curl* Curl::instance() { return loadOnce().curl.get(); }

const std::string& Curl::loadError() { return loadOnce().error; }

std::unique_ptr<Curl> Curl::open(const std::string& library, std::string& error) {
    // Never closed: libcurl keeps global state (and the TLS library's) for the whole process.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        // dlerror can return null, hence the fallback text.
        error = library + ": " + (reason != nullptr ? reason : "cannot be opened");
        return nullptr;
    }
    auto curl = std::make_unique<Curl>();
    std::string missing;
    // A partly resolved table is discarded along with the handle; only a complete table is
    // returned.
    if (!resolveAll(handle, *curl, missing)) {
        error = library + ": no function " + missing;
        ::dlclose(handle);
        return nullptr;
    }
    return curl;
}

}  // namespace qvNET
