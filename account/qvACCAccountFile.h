#pragma once
// The saved account file ("account_info.qv" in the service's data folder): one document holding
// one qvACC::VPN::AccountsContainer, encrypted as a whole under a passphrase (qvIOStreamCipher.h).
// Files of the older layout hold one qvACC::VPN::Account instead; restore converts them to a
// container of that account, and the next save writes the current layout.
//
// The file holds API tokens and device passwords: it is readable by its owner only (0600), a
// folder that save creates is 0700, and neither the document nor a secret is ever logged. A save
// into a folder that users other than its owner and the service group (QV_SERVICE_GROUP, whose
// members may open what they know by name in the service's 0710 folder) can reach logs a WARN.
// Save writes the temporary file "<file>.tmp" beside the target (replacing one a killed save
// left), flushes it to disk and renames it over the old file, so a failed save leaves the
// earlier list intact and a killed one at most that one file; the service removes it at start.
//
// Both run on the caller's thread and share no state; the service calls them from its worker
// thread, one at a time. Logger "account".
#include "qvACCVPNAccountsContainer.h"

#include <memory>
#include <string>

namespace qvACC {

// The passphrase of the account file: the setting QV_ACCOUNT_PASSPHRASE (built-in default).
std::string accountFilePassphrase();

inline constexpr char kTemporarySuffix[] = ".tmp";

// The temporary file of a save to `path`.
std::string temporaryPath(const std::string& path);
// Removes what killed saves to `path` left beside it: the temporary file, and the randomly named
// "<file>.XXXXXX" ones of earlier versions. Each removal is logged at INFO.
void removeStaleTemporaryFiles(const std::string& path);

// True when the whole document reached the file.
bool save(const VPN::AccountsContainer& container, const std::string& path, const std::string& passphrase);
bool save(const VPN::AccountsContainer& container, const std::string& path);

// True when a container was read; it is then in `container`. A missing, unreadable or
// undecryptable file returns false and leaves `container` as it was; a readable document that
// holds neither an account nor a container returns false and empties it.
bool restore(std::shared_ptr<VPN::AccountsContainer>& container, const std::string& path,
             const std::string& passphrase);
bool restore(std::shared_ptr<VPN::AccountsContainer>& container, const std::string& path);

}  // namespace qvACC
