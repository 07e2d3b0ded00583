#pragma once
// qvNET::CertificateManager: the process-wide registry of named sets of CA bundle files
// ("root" for the web API and the update download, "cacert" for the one direct form post).
//
// A set, once made, is never removed, and its list object stays the same for the whole run:
// a request holding the list sees paths added later. No lock: every add happens on the
// client's main thread during start-up, before any other thread asks; afterwards the sets are
// only read, from any thread. Nothing is opened or checked here; libcurl opens the first file
// of a set when a request runs.
#include <memory>
#include <string>
#include <vector>

namespace qvNET {

class CertificateManager {
public:
    static CertificateManager& instance();

    // Appends the path to the set, making the set when it does not exist yet.
    void add(const std::string& setName, const std::string& path);
    // The set's shared list, or an empty pointer for a set never added to.
    std::shared_ptr<std::vector<std::string>> get(const std::string& setName) const;

    struct Impl;

private:
    CertificateManager();
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
