#pragma once
// qvUP::VPN::UpdaterFolder: the client's updater folder (the application cache folder +
// "updater"), where a package is written out, unpacked and given its parameter file, and the
// one rule that keeps its users apart: the update check's clean-up never deletes the folder while
// an unpacking is outstanding (created and not yet ended), since the unpacked folder is what the
// installer hand-off then uses.
//
// A process-wide mutex guards the count of outstanding unpackings and the deletion itself: a
// claim made while a deletion runs waits for it; a deletion while a claim is held does nothing.
#include <boost/filesystem/path.hpp>

namespace qvUP {
namespace VPN {

class UpdaterFolder {
public:
    static boost::filesystem::path path();
    // Deletes the folder with everything in it unless an unpacking is outstanding. What cannot
    // be deleted (an entry the user may not list) is logged and stays; nothing is thrown.
    static void remove();

    // Held by an unpacking from its creation until it ends.
    class Claim {
    public:
        Claim();
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
    };
};

}  // namespace VPN
}  // namespace qvUP
