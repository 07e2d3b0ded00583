#pragma once
// Update packages made at test time, shared by the updater's, the VPN runner's and the service's
// tests. A package is a zip (minizip) with the top folder "update":
//
//     update/Manifest                       name|size|SHA-1 of every other file (a metafile)
//     update/installer/QVUpdInstaller.exe   a shell script: writes "installer <tag>", one
//                                           "arg <argument>" line an argument, "cwd <folder>",
//                                           "uid <user id>" and the text of its first
//                                           argument (the IPA, gzip) to the marker file
//     update/installer/QVUpdMonitor.exe     a shell script: writes "monitor", its arguments and
//                                           its folder to the monitor's marker file
//                                           (each marker appears whole: written beside it and
//                                           renamed into place, so it is read once it exists)
//     update/readme.txt                     some text
//
// Tests change the entry list (a "../x" name, a link, another digest) before zipping it.
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvTEST {
class HttpStandIn;
}

namespace qvUPTest {

struct ZipEntry {
    std::string name;
    std::string content;        // a link's target for a link
    uint32_t mode = 0100644;    // Unix mode stored in the external attributes (0120777: a link)
    bool listed = true;         // listed in the manifest (files below "update/" only)
};

std::string installerScript(const boost::filesystem::path& marker, const std::string& tag);
std::string monitorScript(const boost::filesystem::path& marker);

// The entries of a good package whose programs write to the two markers.
std::vector<ZipEntry> packageEntries(const boost::filesystem::path& installerMarker,
                                     const boost::filesystem::path& monitorMarker, const std::string& tag = "genuine");
// The manifest's bytes for the listed entries below "update/" (digests in upper case unless
// lowerCase; `separator` between the elements of each name, "/" or "\").
std::string manifestBytes(const std::vector<ZipEntry>& entries, bool lowerCase = false, char separator = '/');
// The zip's bytes: a "update/Manifest" entry made from the others first (with the separator),
// unless withManifest is false, then the entries in order, and the zip's comment (none when empty).
std::string zipBytes(const std::vector<ZipEntry>& entries, bool withManifest = true, char separator = '/',
                     const std::string& comment = "");
// The zip of a good package.
std::string package(const boost::filesystem::path& installerMarker, const boost::filesystem::path& monitorMarker,
                    const std::string& tag = "genuine", char separator = '/');
// Two good packages of one size, tagged `first` and `second`, the smaller made up to the larger's
// size by its zip comment (how well each compresses varies with the paths it holds): a package
// swapped for the offered one that only its digest tells apart.
std::pair<std::string, std::string> packagesOfOneSize(const boost::filesystem::path& installerMarker,
                                                      const boost::filesystem::path& monitorMarker,
                                                      const std::string& first, const std::string& second);

// One gzip member holding the text, as a metafile holds its lines (made here apart from the code
// under test).
std::string gzip(const std::string& text);
// Writes (replaces) a file, its folders made first.
void writeFile(const boost::filesystem::path& file, const std::string& content);
// A client's updater folder after its unpacking: "update-package.zip", the unpacked "update"
// folder and an "IPA" (version 3.13.41, the package line pointing at its update folder unless
// withPackageLine is false, port 4242). Throws std::runtime_error when the zip does not unpack.
void prepareClientFolder(const boost::filesystem::path& updater, const std::string& zip, bool withPackageLine = true);
// The update API of the stand-in offers the zip as version `version` (format ZIP, SHA-1) at
// "/p/update.zip", with the priority ("required" and "forced" make it mandatory).
void offerUpdate(qvTEST::HttpStandIn& server, const std::string& version, const std::string& zip,
                 const std::string& priority = "required");
// The API's answer that there is no update (error 1900).
void offerNoUpdate(qvTEST::HttpStandIn& server);
// A folder below which the service may run installers: qvTEST::rootOnlyBase. Empty, with the
// reason in why, when none is.
boost::filesystem::path trustedUpdateBase(std::string& why);
// A fresh folder "<name>-<process id>" (mode 0755) in that base; empty, with why, when there is none.
boost::filesystem::path makeTrustedUpdateFolder(const std::string& name, std::string& why);

}  // namespace qvUPTest
