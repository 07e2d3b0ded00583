#pragma once
// qvVPN::UpdateStaging: what the service does with a client's perform-update request before it
// runs anything as root. The service trusts nothing the client names; it accepts only the form
//
//     installer  <updater folder>/update/installer/QVUpdInstaller.exe   (absolute, no "." or "..",
//     argument   <updater folder>/IPA                                    folder named "updater")
//
// (the caller checks the form before it takes an attempt), and then works in folders of its own
// below <update folder> (QV_UPDATE_FOLDER, root's), in two parts. First the requester's own
// (receive), in <update folder>/received/<uid>, a folder of that user's own, so that any number
// of users' attempts run side by side:
//   1. the service asks the update API itself (the client's request, with its TLS verification)
//      for the offered update: a ZIP package newer than the service's version, of at most
//      kMaxPackageBytes ("file_size"). Nothing the request names is looked at before: where no
//      update is offered (the usual case), an attempt costs no more than that request;
//   2. the user's folder is made anew (0700, in "received", 0700);
//   3. the client's "IPA" and "update-package.zip" in its updater folder are copied in, read as
//      the requesting user could read them (qvVPNClientFolder.h: in a child process with the
//      user's file-system identity, no link followed, every folder on the way root's or the
//      requester's and writable by nobody else, regular files only). Whatever the requester
//      cannot reach is refused with one text. The package must have the offered size before a
//      byte of it is copied, the parameter file at most kMaxParameterFileBytes; both within the
//      request's copy deadline (kCopyDeadline), checked before every read, a read that does
//      not come back ending the copy too;
//   4. the parameter file's copy (also once unpacked at most kMaxParameterFileBytes) is read for
//      its monitor port alone (qvUPVPNParameterFile.h);
//   5. the package copy's SHA-1 digest (letter case ignored) must be the offered one.
// Then, with a package that is the offered update, the staging (stageReceived), in
// <update folder>/staging, one at a time (the caller's slot, qvVPNUpdateSlot.h; the caller takes
// no staging while an installer launched from it runs):
//   6. the staging folder is made anew (0700);
//   7. the package copy is unpacked and verified there with the client's rules
//      (qvUPVPNPackageUnpacker.h);
//   8. staging's own "IPA" is written from the service's values, copied into the request when it
//      was taken: its version, the staged "update" folder, its own programs and named paths, the
//      client where the build installs it (only when that file and every folder above it are
//      root's and writable by nobody else; else the line is left out, with a WARN), and the
//      monitor port;
//   9. the staged installer, staging/update/installer/QVUpdInstaller.exe, is what may run, with
//      staging/IPA as its argument.
// The user's folder goes when the attempt ends, whatever the outcome (release), and everything
// staged when staging fails; the caller removes the staging folder (clear) when it does not
// launch what was staged. Any failure stops there with the reason; the caller raises the update
// error and runs nothing. The service is the only writer of "received": a run killed (or
// stopped while a copy never returned) leaves its users' folders there, so a service that has
// just taken the client port, before any attempt of its own, removes the whole folder
// (clearReceived).
//
// Runs on the thread of an update attempt (qvVPNServiceUpdate.cpp); blocks on the web request,
// the copy and the unpacking, and gives up at its next step once `cancelled` answers true. It
// reads nothing of the service's objects but the request (an abandoned attempt may outlive
// them). Stateless; logger "vpn" (the unpacking logs on "vpn-updater").
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "qvAIAppInfo.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvVPN {

class UpdateStaging {
public:
    using Path = boost::filesystem::path;

    static constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
    static constexpr uint64_t kMaxParameterFileBytes = 1024 * 1024;
    static constexpr char kStagingFolderName[] = "staging";
    static constexpr char kReceivedFolderName[] = "received";
    // The copy of the client's two files: the largest package in half a minute is 17 MiB/s,
    // which a local disk reads and writes several times over (a file system that does not
    // answer is the stop's business, qvVPNUpdateSlot.h); it also bounds how long a package read
    // slowly holds its user's attempt (only that user's: qvVPNUpdateSlot.h). The service takes
    // it from the setting QV_UPDATE_COPY_TIMEOUT_MS, whose default this is.
    static constexpr std::chrono::seconds kCopyDeadline{30};

    struct Request {
        Path installer;      // as the client named them
        Path argument;
        uid_t requester = 0;  // the kernel's owner of the requesting connection
        Path updateFolder;   // QV_UPDATE_FOLDER
        // The service's own values for the staged parameter file.
        std::string version;
        Path serviceBinary;
        qvAI::PathTable paths;
        Path restartClient;  // the client where the build installs it; empty: no restart line
        std::function<bool()> cancelled;  // may be empty
        qvCOR::AsyncTask* stopSign = nullptr;  // the same for the update API's request (may be null)
        std::chrono::milliseconds copyDeadline = kCopyDeadline;
        // Told when the child that reads the client's files is started and once it has gone
        // (ClientFolder::copy; may be empty).
        std::function<void(bool alive)> readerAlive;
    };

    // The requester's files, copied into its own folder and verified: the package is the
    // offered update.
    struct Received {
        Path folder;  // <update folder>/received/<uid>; empty until it has been made
        uint16_t port = 0;  // the monitor port of the client's parameter file
    };

    // Steps 1 to 5: empty when the package received is the offered update, else the reason.
    // `received` names what was made, to be released either way.
    static std::string receive(const Request& request, Received& received);
    // Steps 6 to 9 for what receive took: empty when the staged installer may run (then
    // `installer` and `argument` name the staged installer and parameter file), else the reason.
    static std::string stageReceived(const Request& request, const Received& received, Path& installer,
                                     Path& argument);
    // Removes the requester's folder receive made.
    static void release(const Received& received);
    // All of it, for one request alone: receive, stageReceived and release.
    static std::string stage(const Request& request, Path& installer, Path& argument);
    // Empty when the two paths have the accepted form (then `updater` is the client's updater
    // folder), else the reason.
    static std::string formRefusal(const Path& installer, const Path& argument, Path& updater);
    // Removes the staging folder of the update folder, and with it whatever an attempt left.
    static void clear(const Path& updateFolder);
    // Removes the "received" folder of the update folder, with every user's copy an earlier run
    // left there, and logs what it removed. Links in it are removed, never followed; where the
    // update folder or a folder above it is not root's alone (a misconfigured QV_UPDATE_FOLDER),
    // another user could swap a folder for a link while it is removed, so it is left as it is,
    // with a WARN. Call only where no attempt of this process can run.
    static void clearReceived(const Path& updateFolder);
    // Where the build installs the client, <configured installation prefix>/bin/QuenvarVPN:
    // fixed when the build is configured, whatever folder the service runs from.
    static Path installedClient();
};

}  // namespace qvVPN
