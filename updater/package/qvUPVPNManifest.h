#pragma once
// qvUP::VPN::Manifest: the list of files an update package holds, read from its "Manifest",
// a metafile (qvUPVPNMetafileParser.h) of one record a file:
//
//     name | size | digest
//     installer/QVUpdInstaller.exe|18352|0A4D55A8D778E5022FAB701977C5D840BBC486D0
//
//   name    relative to the package's "update" folder, "/" or "\" between its elements
//   size    bytes, unsigned decimal (up to 64 bits)
//   digest  SHA-1 of the file as hexadecimal text (the letter case does not matter)
//
// Entries keep the file's order; a name may come more than once. A record with another number
// of fields is left out; as the parser's result is the answer to its last record, such a record
// on the last line fails the load. A size that is not a decimal number fails the load (the
// file cannot be trusted for the rest). An empty or unreadable file fails the load.
//
// A handle: copies share one list. Used by one thread at a time.
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvUP {
namespace VPN {

class Manifest {
public:
    struct FileEntry {
        std::string name;
        uint64_t size = 0;
        std::string digest;
    };

    explicit Manifest(const boost::filesystem::path& path);

    // Parses the file anew; true when it loaded.
    bool load();
    bool loaded() const;
    const std::vector<FileEntry>& entries() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvUP
