#pragma once
// qvUI::KnownSSIDs: the Wi-Fi networks the unsecured-network check has already dealt with, and
// when, kept in the text file "ssids.txt" of the user's cache folder:
//
//     <SSID>,<time>\n          one line per network, SSIDs ascending byte-wise
//
// <time> is the low 32 bits of the Unix seconds as a signed decimal. Anyone can broadcast any
// SSID, so the five bytes that would break the line apart or be misread are written
// percent-encoded: ',' %2C, CR %0D, LF %0A, NUL %00 and '%' %25. Every other byte is written as
// it is, so ordinary names (and files written before the encoding) read the same. Reading
// splits a line at its first comma, decodes exactly those five escapes (any other '%' stays as
// it is) and takes the time as C's atoi does: leading blanks, a sign, digits, 0 when there are
// none; values beyond 32 bits are clamped. A line without a comma is an entry keyed by the whole
// line with the atoi of the whole line. Saving truncates the file and writes the whole history.
//
// Owned by the Wi-Fi security controller; GUI thread only.
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <string>

namespace qvUI {

class KnownSSIDs {
public:
    using History = std::map<std::string, int32_t>;

    explicit KnownSSIDs(boost::filesystem::path file) : file_(std::move(file)) {}

    // Replaces the history by the file's; false (history unchanged) when it cannot be opened.
    bool load();
    // Creates the file empty (its folder too); false when that fails.
    bool createEmpty() const;
    // Rewrites the file from the history; false when it cannot be written.
    bool save() const;

    void set(const std::string& ssid, int32_t time) { history_[ssid] = time; }
    // The stored time of the SSID; false when it has none.
    bool find(const std::string& ssid, int32_t& time) const;
    const History& history() const { return history_; }
    const boost::filesystem::path& file() const { return file_; }

    // One line's SSID field as written, and back.
    static std::string encode(const std::string& ssid);
    static std::string decode(const std::string& field);
    // The SSID for a log line: printable ASCII other than '%' and '"' as it is, every other byte
    // as %XX, so a broadcast name can neither forge log lines nor hide in them.
    static std::string forLog(const std::string& ssid);

private:
    boost::filesystem::path file_;
    History history_;
};

}  // namespace qvUI
