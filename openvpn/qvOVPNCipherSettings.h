#pragma once
// The cipher settings file ("cipher.ovpn") as the OpenVPN configuration writer accepts it.
//
// The unprivileged client writes this file from web-API values after server discovery, and
// the service pastes it into a configuration that OpenVPN runs as root. A newline inside a
// value would add any directive (an "up" script, a plugin), so the service takes only the
// lines discovery writes, each alone on its line:
//
//     cipher <value>
//     auth <value>
//     tls-cipher <value>
//     tls-version-min <value> [or-highest]
//     tls-auth ta.key 1
//
// where <value> is 1 to kMaxCipherValueLength characters of letters, digits and ":_+.!@=-"
// (the characters of OpenSSL cipher lists such as "DEFAULT:!aNULL:@SECLEVEL=1"; none of them
// starts a comment, a quote or an inline file for OpenVPN). Blank lines are allowed, blanks and
// tabs separate the words, and a line may end in "\r" (a file written with CR LF line ends).
// Anything else refuses the whole file.
//
// An empty file is absent: the client empties it (it may not delete in the service's folder)
// when discovery names no cipher settings.
#include <boost/filesystem/path.hpp>
#include <string>

namespace qvOVPN {

// Larger files are refused unread: the five directives fit in a few hundred bytes.
inline constexpr size_t kMaxCipherFileSize = 16 * 1024;
inline constexpr size_t kMaxCipherValueLength = 256;

enum class CipherFileStatus {
    Accepted,    // content holds the file, byte for byte
    Missing,     // no such file, an empty one, or it cannot be opened: the normal case before discovery
    Refused,     // present but not made of the allowed lines (too large, unknown directive, bad value)
};

struct CipherFile {
    CipherFileStatus status = CipherFileStatus::Missing;
    std::string content;  // set when Accepted
    std::string cipher;   // the value of the last "cipher" line of an accepted file, or empty
    std::string reason;   // why it was refused (no file content in it)
};

// True for a <value> above. Discovery checks each value it receives with it before writing.
bool validCipherValue(const std::string& value);

// Checks a text against the rules above; on refusal the reason names the line number.
bool validCipherSettings(const std::string& text, std::string& reason);

// The value of the last "cipher" line of an accepted text (OpenVPN keeps the last), or empty.
std::string lastCipher(const std::string& text);

// Reads and checks the file. Logs nothing: the caller decides what a refusal means.
CipherFile readCipherFile(const boost::filesystem::path& file);

}  // namespace qvOVPN
