/*
 * Holds the process-wide API host state (current host, cached addresses and client locale) behind
 * one mutex. It reads the default and fallback hosts from settings. It keeps the address cache
 * file in the application cache folder, one scrambled address per line. The cache calls share
 * cacheFilePath and check each address with isIPv4Address, so a bad line or entry is logged and
 * skipped rather than failing the whole call.
 */
#include "qvAPIHosts.h"

#include <arpa/inet.h>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem/path.hpp>
#include <fstream>
#include <mutex>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"

namespace qvAPI {

namespace {

// Turns none of "0123456789." into a line end (or any control character).
const char kScrambleKey = 0x5A;

// The one mutex guards all three fields; every accessor copies a value out or in under it.
struct State {
    std::mutex lock;
    std::string currentHost;
    std::vector<std::string> cachedAddresses;
    std::string locale = "en";
};

State& state() {
    static State* shared = new State;  // never destroyed: pool threads may outlive static destruction
    return *shared;
}

// XOR is its own inverse, so this one function both scrambles on save and unscrambles on load.
std::string scrambled(std::string text) {
    for (char& c : text) c = static_cast<char>(c ^ kScrambleKey);
    return text;
}

// path is written only when this returns true; callers must not use it otherwise.
bool cacheFilePath(const std::string& fileName, boost::filesystem::path& path) {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (info == nullptr || info->path(qvAI::kApplicationCachePath).empty()) {
        QV_LOG_ERROR(kLog, "No cache folder for \"" << fileName << "\"");
        return false;
    }
    path = info->path(qvAI::kApplicationCachePath) / fileName;
    return true;
}

}  // namespace

// inet_pton with AF_INET takes only a dotted quad, so host names, IPv6 text and "host:port" all
// give false.
bool isIPv4Address(const std::string& text) {
    in_addr address;
    return !text.empty() && inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string defaultHost() {
    return qvCOR::setting(qvCOR::isDefined(qvCOR::Setting::Staging) ? qvCOR::Setting::ApiStagingHost
                                                         : qvCOR::Setting::ApiProductionHost);
}

std::string currentHost() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().currentHost;
}

void setCurrentHost(const std::string& host) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().currentHost = host;
}

// The setting is read before the lock is taken, so the lock covers only the check and the store.
std::string currentHostOrDefault() {
    const std::string fallback = defaultHost();
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().currentHost.empty()) state().currentHost = fallback;
    return state().currentHost;
}

void resetHost() {
    const std::string host = defaultHost();
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().currentHost != host) state().currentHost = host;
}

std::vector<std::string> fallbackAddresses() {
    std::vector<std::string> pieces;
    const std::string list = qvCOR::setting(qvCOR::Setting::ApiFallbackAddresses);
    boost::split(pieces, list, boost::is_any_of(","));
    std::vector<std::string> addresses;
    for (std::string& piece : pieces) {
        boost::trim(piece);
        if (isIPv4Address(piece)) {
            addresses.push_back(piece);
        } else if (!piece.empty()) {
            QV_LOG_WARN(kLog, "Ignored fallback address \"" << piece << "\": not an IPv4 address");
        }
    }
    return addresses;
}

std::vector<std::string> cachedAddresses() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().cachedAddresses;
}

void clearCachedAddresses() {
    std::lock_guard<std::mutex> guard(state().lock);
    state().cachedAddresses.clear();
}

// True only when the file already existed. A missing file is created empty and still reports
// false, as does a failed creation, which also logs a warning.
bool ensureCacheFile(const std::string& fileName) {
    boost::filesystem::path path;
    if (!cacheFilePath(fileName, path)) return false;
    if (std::ifstream(path.string()).is_open()) return true;
    std::ofstream create(path.string());
    if (!create.is_open()) QV_LOG_WARN(kLog, "Cannot create the address cache \"" << path.string() << "\"");
    return false;
}

// Lines are parsed outside the lock and then appended, not swapped in, so loading twice doubles
// the list unless clearCachedAddresses runs first. A missing file reads no lines.
void loadCachedAddresses(const std::string& fileName) {
    boost::filesystem::path path;
    if (!cacheFilePath(fileName, path)) return;
    std::ifstream in(path.string());
    std::vector<std::string> loaded;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        const std::string address = scrambled(line);
        if (isIPv4Address(address)) {
            loaded.push_back(address);
        } else {
            QV_LOG_WARN(kLog, "Dropped line " << number << " of the address cache \"" << path.string()
                                                 << "\": not an address");
        }
    }
    std::lock_guard<std::mutex> guard(state().lock);
    state().cachedAddresses.insert(state().cachedAddresses.end(), loaded.begin(), loaded.end());
}

// The file is truncated first, so an empty list leaves it empty. An entry that is not an address
// is skipped but still counts toward count: count 3 over [a, "x", b, c] writes a and b.
bool saveCachedAddresses(const std::string& fileName, const std::vector<std::string>& addresses, size_t count) {
    boost::filesystem::path path;
    if (!cacheFilePath(fileName, path)) return false;
    std::ofstream out(path.string(), std::ios::out | std::ios::trunc);
    const size_t end = std::min(count, addresses.size());
    for (size_t i = 0; i < end && out; ++i) {
        if (!isIPv4Address(addresses[i])) {
            QV_LOG_WARN(kLog, "Not caching \"" << addresses[i] << "\": not an IPv4 address");
            continue;
        }
        out << scrambled(addresses[i]) << '\n';
    }
    out.close();
    // The loop stops at the first failed write, and close reports it here, so a partial file
    // returns false.
    if (out.fail()) {
        QV_LOG_WARN(kLog, "Cannot write the address cache \"" << path.string() << "\"");
        return false;
    }
    return true;
}

void setClientLocale(const std::string& locale) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().locale = locale;
}

std::string clientLocale() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().locale;
}

const std::string& rootCertificatesName() {
    // A function-local static is made once, on first call, and the returned reference stays valid
    // for the rest of the program.
    static const std::string name = "root";
    return name;
}

}  // namespace qvAPI
