/*
 * Backs the singleton with a map of shared lists: add creates a set's list on first use and
 * appends, get returns that same list.
 */
#include "qvNETCertificateManager.h"

#include <map>

namespace qvNET {

struct CertificateManager::Impl {
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> sets;
};

CertificateManager::CertificateManager() : impl_(std::make_shared<Impl>()) {}

CertificateManager& CertificateManager::instance() {
    static CertificateManager manager;
    return manager;
}

void CertificateManager::add(const std::string& setName, const std::string& path) {
    auto& set = impl_->sets[setName];
    // operator[] inserts an empty pointer for a new name; the list is made here before the push.
    if (!set) set = std::make_shared<std::vector<std::string>>();
    set->push_back(path);
}

std::shared_ptr<std::vector<std::string>> CertificateManager::get(const std::string& setName) const {
    auto found = impl_->sets.find(setName);
    return found == impl_->sets.end() ? nullptr : found->second;
}

}  // namespace qvNET
