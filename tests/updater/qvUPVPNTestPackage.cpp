/*
 * Builds update packages for the updater tests. Shell scripts under the installer and monitor
 * executable names record their arguments, working folder and input into marker files.
 * packageEntries lays out the files, and zipBytes zips them after prepending an update/Manifest
 * metafile that lists each file's size and SHA1. The remaining helpers gzip text, write files,
 * prepare a client updater folder with the package unpacked and a parameter file, set the update
 * endpoint's replies, and make a per-process folder under qvTEST::rootOnlyBase.
 */
#include "qvUPVPNTestPackage.h"

#include <zip.h>

#include <algorithm>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "qvCORSha1.h"
#include "qvTESTHttpStandIn.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNPackageUnpacker.h"
#include "qvTESTTempFolder.h"
#include "qvUPVPNMetafileWriter.h"

namespace qvUPTest {

namespace {

// Only entries under this prefix go into the manifest, and the prefix is stripped from the names
// listed there.
constexpr char kUpdatePrefix[] = "update/";
// Passed as the version-made-by value of every entry, so the Unix mode placed in the upper 16 bits
// of the external attributes is read as such.
constexpr int kMadeOnUnix = (3 << 8) | 20;

}  // namespace

// Writes to marker.part and then renames it, so the marker file only ever appears complete. The
// output holds the tag, each argument, the working folder, the user id and the gunzipped content
// of the first argument.
std::string installerScript(const boost::filesystem::path& marker, const std::string& tag) {
    return "#!/bin/sh\n{\n  echo \"installer " + tag + "\"\n  for a in \"$@\"; do echo \"arg $a\"; done\n"
           "  echo \"cwd $(pwd)\"\n  echo \"uid $(id -u)\"\n  gzip -dc \"$1\"\n} > \"" + marker.string() + ".part\"\n"
           "mv \"" + marker.string() + ".part\" \"" + marker.string() + "\"\n";
}

// The same rename pattern as the installer script, recording only its arguments and working
// folder.
std::string monitorScript(const boost::filesystem::path& marker) {
    return "#!/bin/sh\n{ echo monitor; for a in \"$@\"; do echo \"arg $a\"; done; echo \"cwd $(pwd)\"; } > \"" +
           marker.string() + ".part\"\nmv \"" + marker.string() + ".part\" \"" + marker.string() + "\"\n";
}

std::vector<ZipEntry> packageEntries(const boost::filesystem::path& installerMarker,
                                     const boost::filesystem::path& monitorMarker, const std::string& tag) {
    // The two folders are not listed. The scripts get executable regular-file modes (0100755), and
    // the readme carries the tag, so packages made with different tags differ in content.
    return {
        {"update/", "", 040755, false},
        {"update/installer/", "", 040755, false},
        {"update/installer/QVUpdInstaller.exe", installerScript(installerMarker, tag), 0100755},
        {"update/installer/QVUpdMonitor.exe", monitorScript(monitorMarker), 0100755},
        {"update/readme.txt", "Quenvar VPN " + tag + "\n", 0100644},
    };
}

// Writes one line per listed file under update/: its relative name, content size and SHA1 hex
// digest. Folder names ending in '/' are skipped. The returned bytes are the gzip metafile that
// MetafileWriter saved, and a failed save throws.
std::string manifestBytes(const std::vector<ZipEntry>& entries, bool lowerCase, char separator) {
    qvTEST::TempFolder temp;
    qvUP::VPN::MetafileWriter writer(temp.path() / "Manifest");
    for (const ZipEntry& entry : entries) {
        if (!entry.listed || entry.name.rfind(kUpdatePrefix, 0) != 0 || entry.name.back() == '/') continue;
        std::string digest = qvCOR::Sha1::hexDigest(entry.content);
        if (lowerCase) {
            // The unsigned char cast keeps std::tolower defined for every byte value.
            for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // sizeof counts the array's terminating NUL, so subtracting 1 strips exactly "update/":
        // "update/readme.txt" becomes "readme.txt".
        std::string name = entry.name.substr(sizeof kUpdatePrefix - 1);
        std::replace(name.begin(), name.end(), '/', separator);
        writer.addField(name)
            .addField(std::to_string(entry.content.size()))
            .addField(digest)
            .endLine();
    }
    if (!writer.save()) throw std::runtime_error("the test manifest was not written");
    return qvTEST::TempFolder::read(temp.path() / "Manifest");
}

std::string zipBytes(const std::vector<ZipEntry>& entries, bool withManifest, char separator,
                     const std::string& comment) {
    std::vector<ZipEntry> all;
    // The manifest comes first in the zip and is itself not listed, so it never lists its own
    // digest.
    if (withManifest) all.push_back({"update/Manifest", manifestBytes(entries, false, separator), 0100644, false});
    all.insert(all.end(), entries.begin(), entries.end());
    qvTEST::TempFolder temp;
    const boost::filesystem::path file = temp.path() / "package.zip";
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) throw std::runtime_error("the test zip was not created");
    for (const ZipEntry& entry : all) {
        zip_fileinfo info{};
        // The mode goes into the upper 16 bits of the external attributes: 0100755 for a script,
        // 040755 for a folder.
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        // Any failed step while opening, writing or closing an entry closes the archive before
        // throwing, so no zip handle is left open.
        if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, kMadeOnUnix, 0, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            throw std::runtime_error("the test zip entry " + entry.name + " was not written");
        }
    }
    // An empty comment is passed as null, so the end record then carries no comment bytes.
    zipClose(zip, comment.empty() ? nullptr : comment.c_str());
    return qvTEST::TempFolder::read(file);
}

std::string package(const boost::filesystem::path& installerMarker, const boost::filesystem::path& monitorMarker,
                    const std::string& tag, char separator) {
    return zipBytes(packageEntries(installerMarker, monitorMarker, tag), true, separator);
}

// Builds both zips, then rebuilds the shorter one with an archive comment of '.' characters as
// long as the size difference: for 1200 and 1203 bytes, the first is rebuilt with a 3-character
// comment.
std::pair<std::string, std::string> packagesOfOneSize(const boost::filesystem::path& installerMarker,
                                                      const boost::filesystem::path& monitorMarker,
                                                      const std::string& first, const std::string& second) {
    const std::vector<ZipEntry> firstEntries = packageEntries(installerMarker, monitorMarker, first);
    const std::vector<ZipEntry> secondEntries = packageEntries(installerMarker, monitorMarker, second);
    std::string firstZip = zipBytes(firstEntries);
    std::string secondZip = zipBytes(secondEntries);
    // A comment's bytes follow its length, which every zip's end record holds.
    if (firstZip.size() < secondZip.size()) {
        firstZip = zipBytes(firstEntries, true, '/', std::string(secondZip.size() - firstZip.size(), '.'));
    } else if (secondZip.size() < firstZip.size()) {
        secondZip = zipBytes(secondEntries, true, '/', std::string(firstZip.size() - secondZip.size(), '.'));
    }
    return {firstZip, secondZip};
}

std::string gzip(const std::string& text) {
    std::ostringstream packed;
    {
        boost::iostreams::filtering_ostream out;
        out.push(boost::iostreams::gzip_compressor());
        out.push(packed);
        out << text;
    }
    return packed.str();
}

// Creates any missing parent folders, truncates the file and writes in binary mode; a failed flush
// throws.
void writeFile(const boost::filesystem::path& file, const std::string& content) {
    boost::filesystem::create_directories(file.parent_path());
    boost::filesystem::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("the test file " + file.string() + " was not written");
}

// Writes the zip to the layout's package path, unpacks it into updater and throws unless unpacking
// reports UnarchiveSucceeded. Then it writes the parameter file: old version 3.13.41, optionally
// the update folder as the package line, and the port list "4242,".
void prepareClientFolder(const boost::filesystem::path& updater, const std::string& zip, bool withPackageLine) {
    namespace Layout = qvUP::VPN::Layout;
    boost::filesystem::create_directories(updater);
    writeFile(Layout::packageZip(updater), zip);
    if (qvUP::VPN::PackageUnpacker::unpack(Layout::packageZip(updater), updater) !=
        qvUP::VPN::Signals::UnarchiveSucceeded) {
        throw std::runtime_error("the test package does not unpack");
    }
    qvUP::VPN::MetafileWriter writer(Layout::parameterFile(updater));
    writer.addField(Layout::kOldVersionKey).addField("3.13.41").endLine();
    if (withPackageLine) writer.addField(Layout::kUpdatePackageKey).addField(Layout::updateFolder(updater).string()).endLine();
    writer.addField(Layout::kPortListKey).addField("4242,").endLine();
    if (!writer.save()) throw std::runtime_error("the test parameter file was not written");
}

// Sets only the update endpoint's reply. The advertised digest and size are those of zip, and
// serving the package at /p/update.zip needs a reply of its own.
void offerUpdate(qvTEST::HttpStandIn& server, const std::string& version, const std::string& zip,
                 const std::string& priority) {
    qvTEST::HttpReply reply;
    reply.body = R"({"return_code": {"0": "OK"}, "data": {"url": ")" + server.httpsUrl("/p/update.zip") +
                 R"(", "new_version": ")" + version + R"(", "hash_function": "SHA1", "hash_value": ")" +
                 qvCOR::Sha1::hexDigest(zip) + R"(", "priority": ")" + priority + R"(", "file_size": )" +
                 std::to_string(zip.size()) + R"(, "file_format": "ZIP", "reason": "bugfix"}})";
    server.setReply("/v2/update", reply);
}

// Return code 1900 with an empty data object, the same reply the update request tests expect to
// read as "no update".
void offerNoUpdate(qvTEST::HttpStandIn& server) {
    qvTEST::HttpReply reply;
    reply.body = R"({"return_code": {"1900": "No update"}, "data": {}})";
    server.setReply("/v2/update", reply);
}

boost::filesystem::path trustedUpdateBase(std::string& why) { return qvTEST::rootOnlyBase(why); }

// Returns an empty path whenever trustedUpdateBase does, leaving why as that call set it.
boost::filesystem::path makeTrustedUpdateFolder(const std::string& name, std::string& why) {
    const boost::filesystem::path base = trustedUpdateBase(why);
    if (base.empty()) return {};
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    const boost::filesystem::path folder = base / (name + "-" + std::to_string(::getpid()));
    boost::filesystem::remove_all(folder);
    boost::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    return folder;
}

}  // namespace qvUPTest
