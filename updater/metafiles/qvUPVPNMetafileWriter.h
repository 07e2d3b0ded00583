#pragma once
// qvUP::VPN::MetafileWriter: collects text records in memory and writes them as one metafile.
//
// Metafile: one gzip member (deflate, zlib's default level, 15-bit window, memory level 8,
// default strategy; no file name, no comment, modification time 0) whose text holds one record
// a line, each line ended by a line feed (the last included, never a carriage return). A
// record's fields are joined by "|"; "#" starts a comment. There is no quoting, so a field
// holding "|", "#", a carriage return or a line feed would change the records read back, and a
// NUL byte would cut the field short for a reader that takes text as C strings (the installer):
// such a field is refused (ERROR), and a writer that refused a field saves nothing and returns
// false.
//
//     MetafileWriter ipa(folder / "IPA");
//     ipa.addField("key").addField("value").endLine();
//     bool saved = ipa.save();
//
// Copies share the lines. Used by one thread at a time; no lock. Logger "vpn-updater".
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>

namespace qvUP {
namespace VPN {

class MetafileWriter {
public:
    explicit MetafileWriter(const boost::filesystem::path& path);

    // Appends a field to the line being built.
    MetafileWriter& addField(const std::string& field);
    // Ends the line being built (an empty line when it has no field).
    MetafileWriter& endLine();
    // Writes every ended line (parent folders created); the lines stay for a later save. A
    // line not ended is not written. False, after an ERROR line, on any failure.
    bool save();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvUP
