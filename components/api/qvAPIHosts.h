#pragma once
// Where web-API calls go, and the client locale they carry.
//
// Process-wide state, shared by the client's main thread and pool threads and guarded by one
// lock of this unit (every operation copies in or out under it, so a reader sees either the
// old or the new value, never a mixture):
//   - the current host: empty at start; filled with the default host by the first versioned
//     endpoint; switched to an address by the search for a reachable API address and back
//     by resetHost;
//   - the cached addresses: the addresses the last server discovery returned, kept between
//     runs in a scrambled cache file; the list only grows during a run;
//   - the client locale: "en" until the client sets its own.
// The host names and the four fallback addresses are settings (qvCORSettings.def), read anew
// at every call: QV_API_HOST, QV_API_STAGING_HOST, QV_API_FALLBACK_ADDRESSES.
//
// Cache file: <kApplicationCachePath>/<name>, one line an address, each byte of the address
// combined by exclusive or with one fixed key byte, each line ended by "\n":
//
//     scramble("10.0.0.1") LF
//     scramble("10.0.0.2") LF
//
// No header, count or checksum. Only texts that are IPv4 addresses in dotted decimal are
// written and only such lines are taken back; anything else is dropped with a WARN.
#include <cstddef>
#include <string>
#include <vector>

namespace qvAPI {

// The staging host when "QV_STAGING" is defined (whatever its value), else the production host.
std::string defaultHost();
std::string currentHost();
void setCurrentHost(const std::string& host);
// The current host, first set to defaultHost() when it is empty (one step under the lock).
std::string currentHostOrDefault();
// Puts the default host back when another host is current.
void resetHost();

std::vector<std::string> fallbackAddresses();
std::vector<std::string> cachedAddresses();
// Empties the cached addresses (before they are loaded from the cache file again).
void clearCachedAddresses();

// True when the cache file can be opened for reading; otherwise creates it empty (failure
// logged) and returns false.
bool ensureCacheFile(const std::string& fileName);
// Appends the file's addresses to the cached addresses (the list is not emptied first).
void loadCachedAddresses(const std::string& fileName);
// Rewrites the cache file with the first count addresses. False (and a WARN) when the file
// cannot be written.
bool saveCachedAddresses(const std::string& fileName, const std::vector<std::string>& addresses, size_t count);

void setClientLocale(const std::string& locale);
std::string clientLocale();

// "root": the CA set of the web-API calls and of the update download.
const std::string& rootCertificatesName();

// True for an IPv4 address in dotted decimal (four parts 0-255).
bool isIPv4Address(const std::string& text);

}  // namespace qvAPI
