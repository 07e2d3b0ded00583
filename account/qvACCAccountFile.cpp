#include "qvACCAccountFile.h"

#include "qvACCTypes.h"
#include "qvACCWriteInterface.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"
#include "qvSYSNameService.h"
#include "qvSYSPrivateFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cctype>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qvACC {
namespace {

constexpr mode_t kFolderMode = 0700;

// A path as log lines show it: in double quotes, with "&" before an embedded quote or "&".
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + "\"";
}

class FileWriter : public qvIO::Writer {
public:
    explicit FileWriter(const VPN::AccountsContainer& container) : container_(container) {}

    void registerTypes(qvIO::MessageRegistry& registry) override { qvACC::registerTypes(registry); }
    void createWriteInterface(qvIO::WriteInterfaceList& interfaces, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override {
        interface_ = std::make_unique<WriteInterface>(context, registry, interfaces);
        interfaces.emplace_back(typeid(WriteInterface), interface_.get());
    }
    void writeObjects(qvIO::WriteInterfaceList&) override {
        const auto serializer = interface_->registry().serializerFor(typeid(VPN::AccountsContainer));
        if (serializer) serializer->writeObject(&container_, *interface_);
    }

private:
    const VPN::AccountsContainer& container_;
    std::unique_ptr<WriteInterface> interface_;
};

class FileReader : public qvIO::Reader {
public:
    void registerTypes(qvIO::MessageRegistry& registry) override {
        qvACC::registerTypes(registry);
        accountKey_ = registry.typeName<VPN::Account>();
        containerKey_ = registry.typeName<VPN::AccountsContainer>();
        registry.objectRead.connect([this](const std::string& name, const qvIO::ReadObject& object) {
            if (name == accountKey_) {
                QV_LOG_INFO(kLog, "Old accounts info file detected. It will be updated to new version on next save.");
                result = std::make_shared<VPN::AccountsContainer>(object.as<VPN::Account>());
            } else if (name == containerKey_) {
                result = object.as<VPN::AccountsContainer>();
            }
        });
    }

    std::shared_ptr<VPN::AccountsContainer> result;

private:
    std::string accountKey_;
    std::string containerKey_;
};

// The group that may reach the service's folder: the service group (QV_SERVICE_GROUP), whose
// members open the one file they write there; where no such group exists, the service user's
// own (the folder is then the service's alone). None when it could not be looked up (logged).
std::optional<gid_t> serviceGroup() {
    const std::string name = qvCOR::setting(qvCOR::Setting::ServiceGroup);
    const qvSYS::GroupAnswer found = qvSYS::groupByName(name);
    if (found.found()) return found->gid;
    if (found.none()) return ::getegid();
    QV_LOG_WARN(kLog, "Could not look up the service group \"" << name << "\": " << found.failure()
                                                             << "; who may reach the accounts file's folder is not checked");
    return std::nullopt;
}

// Whether users other than the folder's owner and the service group can reach what is in it
// (not known, so not said, when the service group could not be looked up).
bool openToOthers(const struct stat& folder) {
    if (folder.st_mode & S_IRWXO) return true;
    if ((folder.st_mode & S_IRWXG) == 0) return false;
    const std::optional<gid_t> group = serviceGroup();
    return group && folder.st_gid != *group;
}

// The folder of the file, made 0700 when it does not exist yet.
bool ensureFolder(const boost::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return false;
        if (openToOthers(info))
            QV_LOG_WARN(kLog, "The folder " << quoted(folder.string()) << " of the accounts file is open to others");
        return true;
    }
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    return ::chmod(folder.c_str(), kFolderMode) == 0;
}

}  // namespace

std::string accountFilePassphrase() { return qvCOR::setting(qvCOR::Setting::AccountFilePassphrase); }

bool save(const VPN::AccountsContainer& container, const std::string& path, const std::string& passphrase) {
    QV_LOG_DEBUG(kLog, "Writing accounts to the file " << quoted(path));
    std::ostringstream document;
    FileWriter writer(container);
    if (!qvIO::write(document, writer, passphrase)) {
        QV_LOG_WARN(kLog, "The accounts could not be serialized; " << quoted(path) << " is left as it was");
        return false;
    }

    const boost::filesystem::path target(path);
    const boost::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!ensureFolder(folder)) {
        QV_LOG_WARN(kLog, "Cannot use the folder " << quoted(folder.string()) << ": " << std::strerror(errno));
        return false;
    }
    // The document goes to one fixed temporary name beside the target, is flushed to disk, then
    // renamed over the old file: the earlier list survives any failure before the rename, and a
    // save killed before it leaves only that one file, which the next save replaces (and
    // removeStaleTemporaryFiles removes at start). The rename is flushed too: a saved list the
    // user would lose survives a crash of the machine.
    const qvSYS::PrivateFileWrite how{qvSYS::Durability::FlushedToDisk, temporaryPath(path)};
    qvSYS::PrivateFileFailure failure;
    if (!qvSYS::writePrivateFileAtomically(path, document.str(), how, failure)) {
        QV_LOG_WARN(kLog, "Cannot write the accounts file " << quoted(path) << ": " << std::strerror(failure.error));
        return false;
    }
    return true;
}

std::string temporaryPath(const std::string& path) { return path + kTemporarySuffix; }

void removeStaleTemporaryFiles(const std::string& path) {
    const boost::filesystem::path target(path);
    const boost::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    // The fixed name, and the random names "<file>.XXXXXX" (mkstemp) that earlier versions used.
    const auto stale = [&name](const std::string& entry) {
        if (entry == name + kTemporarySuffix) return true;
        if (entry.size() != name.size() + 7 || entry.compare(0, name.size() + 1, name + ".") != 0) return false;
        return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!stale(entry)) continue;
        if (::unlink(it->path().c_str()) == 0) {
            QV_LOG_INFO(kLog, "Removed the unfinished save " << quoted(it->path().string()));
        }
    }
}

bool save(const VPN::AccountsContainer& container, const std::string& path) {
    return save(container, path, accountFilePassphrase());
}

bool restore(std::shared_ptr<VPN::AccountsContainer>& container, const std::string& path,
             const std::string& passphrase) {
    QV_LOG_DEBUG(kLog, "Loading all accounts from file " << quoted(path));
    std::ifstream input(path, std::ios::binary);
    if (!input) return false;
    FileReader reader;
    if (!qvIO::read(input, reader, passphrase)) {
        QV_LOG_WARN(kLog, "The accounts file " << quoted(path) << " could not be read; nothing restored");
        return false;
    }
    container = std::move(reader.result);
    return static_cast<bool>(container);
}

bool restore(std::shared_ptr<VPN::AccountsContainer>& container, const std::string& path) {
    return restore(container, path, accountFilePassphrase());
}

}  // namespace qvACC
