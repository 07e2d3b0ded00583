#pragma once
// The outcome of one package download, reported with an integer value.
#include <cstdint>

namespace qvUP {
namespace Signals {

enum DownloadStatusTypes : int32_t {
    Success = 0,      // the package was verified and stored; value 0
    HttpError = 1,    // the server answered another status than 200; value: that status
    CorruptData = 2,  // the body's digest did not match (or the digest function is unknown); value 0
    WriteError = 3,   // the package could not be written to the data file; value 0
    Cancelled = 4,    // no complete response: the transfer could not be made or broke off; value 0
};

}  // namespace Signals
}  // namespace qvUP
