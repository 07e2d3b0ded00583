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
// where <value> is one or more letters, digits and ":_+.!@=-" (the characters of OpenSSL
// cipher lists, "DEFAULT:!aNULL:@SECLEVEL=1" among them, whose values the allowlist then
// judges line by line; none of them starts a comment, a quote or an inline file for OpenVPN).
// Blank lines are allowed, blanks and tabs separate the words, and a line may end in "\r" (a
// file written with CR LF line ends). Anything else refuses the whole file.
//
// Of a file that passes, a line whose value is not on the allowlist (qvOVPNCipherAllowlist.h),
// or that is longer than OpenVPN reads (kMaxCipherLineLength), is dropped and the rest applies
// (the caller logs one WARN that counts the dropped lines by reason, droppedLinesWarning): any
// member of the service group can write the file, and every user's next tunnel takes it, so a
// line must neither weaken that tunnel ("cipher none", "auth MD5", "tls-cipher
// DEFAULT:@SECLEVEL=0", "tls-version-min 1.0") nor stop OpenVPN ("cipher XYZZY-1", 300 blanks
// before "cipher AES-256-GCM"), and a bad line never keeps the others from a connection.
// "tls-auth ta.key 1" is dropped as well when the deployment placed no "ta.key" where OpenVPN
// looks for it (the folder it runs in): OpenVPN would stop on the missing file.
//
// An empty file is absent: the client empties it (it may not delete in the service's folder)
// when discovery names no cipher settings.
#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

namespace qvOVPN {

// Larger files are refused unread: the five directives fit in a few hundred bytes.
inline constexpr size_t kMaxCipherFileSize = 16 * 1024;
// The longest line OpenVPN 2.6 takes in a configuration file, without its line end (a "\r"
// before it counts): it reads a line into 256 bytes and stops ("Maximum option line length
// (256) exceeded") when the line and its "\n" fill them. (A word of a line may have 256
// characters, so no shorter bound holds for a value.)
inline constexpr size_t kMaxCipherLineLength = 254;

enum class CipherFileStatus {
    Accepted,    // content holds the file, byte for byte
    Missing,     // no such file, an empty one, or it cannot be opened: the normal case before discovery
    Refused,     // present but not made of the allowed lines (too large, unknown directive, bad value)
};

// A line of a passing file that is not handed to OpenVPN.
struct DroppedCipherLine {
    int number = 0;    // from 1
    std::string text;  // the line as written, without its line end
    std::string why;   // e.g. "\"none\" is no cipher" (qvOVPNCipherAllowlist.h)
};

// Why a line longer than kMaxCipherLineLength is dropped.
std::string tooLongLineRefusal();

struct CipherFile {
    CipherFileStatus status = CipherFileStatus::Missing;
    std::string content;  // set when Accepted: the file byte for byte, without its dropped lines
    std::string cipher;   // the value of the last "cipher" line of content, or empty
    std::string reason;   // why it was refused (no file content in it)
    std::vector<DroppedCipherLine> dropped;  // in file order, when Accepted
};

// True for a <value> above.
bool validCipherValue(const std::string& value);

// Checks a text against the rules above; on refusal the reason names the line number.
bool validCipherSettings(const std::string& text, std::string& reason);

// A text that passed validCipherSettings without the lines the allowlist refuses (each with its
// line end, told in `dropped`), and without its tls-auth lines unless the key is placed; every
// other byte stays as it was.
std::string withoutRefusedLines(const std::string& text, bool tlsAuthKeyPlaced, std::vector<DroppedCipherLine>& dropped);

// The one WARN that tells a file's dropped lines, of bounded size whatever their number: how
// many, and for each reason (the first kMaxWarningReasons, in order of first appearance) how
// many lines and the first of them, cut to kMaxWarningLineText bytes; e.g.
//     Dropping 1820 lines of the cipher settings "/var/lib/QuenvarService/cipher.ovpn": MD4 and
//     MD5 are broken digests: 1820 lines, the first line 1 "auth MD5"
// Empty when nothing was dropped.
inline constexpr size_t kMaxWarningReasons = 4;
inline constexpr size_t kMaxWarningLineText = 40;
std::string droppedLinesWarning(const std::string& file, const std::vector<DroppedCipherLine>& dropped);

// The value of the last "cipher" line of an accepted text (OpenVPN keeps the last), or empty.
std::string lastCipher(const std::string& text);

// Reads and checks the file and drops the refused lines; the tls-auth key is placed when
// keyFolder (the folder OpenVPN runs in; empty: this process's) holds a file "ta.key". Logs
// nothing: the caller decides what a refusal means and tells the dropped lines.
CipherFile readCipherFile(const boost::filesystem::path& file, const boost::filesystem::path& keyFolder);

}  // namespace qvOVPN
