#pragma once
// The outcome of unpacking and verifying an update package (qvUPVPNUnarchiveTask.h), one value
// a run. Only UnarchiveSucceeded lets the package be installed.
namespace qvUP {
namespace VPN {
namespace Signals {

enum UnarchiveStatusTypes : int {
    UnarchiveFailed = 0,     // no complete zip package is stored (or the run failed unexpectedly)
    UnarchiveSucceeded = 1,  // unpacked, and every file matches the manifest
    PackageWriteFailed = 2,  // the package could not be read from the data file or written as a zip
    UnzipFailed = 3,         // the zip does not unpack, or holds an entry that is refused
    ManifestReadFailed = 4,  // the manifest is missing or does not read
    VerifyFailed = 5,        // the package or a file it lists does not match its digest or size
};

}  // namespace Signals
}  // namespace VPN
}  // namespace qvUP
