/*
 * Loads the manifest by connecting two handlers to a MetafileParser: onFields turns each
 * three-field record into a FileEntry, and the finished handler sets loaded from the parse result
 * and badSize. Impl keeps its state between calls; load clears entries and badSize first, and
 * loaded keeps whatever the last load set.
 */
#include "qvUPVPNManifest.h"

#include <cerrno>
#include <cstdlib>

#include "qvUPVPNMetafileParser.h"

namespace qvUP {
namespace VPN {

namespace {

// A plain unsigned decimal number of up to 64 bits.
bool parseSize(const std::string& text, uint64_t& size) {
    // Digits only, because strtoull would also take a sign or leading blanks, and "-1" would wrap
    // to a huge value; "18352" gives 18352.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // "18446744073709551616", one past the 64-bit maximum, sets ERANGE and is refused.
    if (errno == ERANGE) return false;
    size = value;
    return true;
}

}  // namespace

class Manifest::Impl : public std::enable_shared_from_this<Manifest::Impl> {
public:
    explicit Impl(const boost::filesystem::path& file) : path(file) {}

    MetafileParser::ParseResult onFields(const std::vector<std::string>& fields) {
        // This error only fails the load when no later record answers after it, because each
        // record's answer replaces the last.
        if (fields.size() != 3) return static_cast<MetafileParser::ParseResult>(MetafileParser::ParseError | MetafileParser::SkipLine);
        FileEntry entry;
        entry.name = fields[0];
        if (!parseSize(fields[1], entry.size)) {
            // Kept apart from the parse result so the load fails on a bad size in any case.
            badSize = true;
            return static_cast<MetafileParser::ParseResult>(MetafileParser::ParseError | MetafileParser::StopParsing);
        }
        entry.digest = fields[2];
        entries.push_back(entry);
        return MetafileParser::ParseOk;
    }

    bool loaded = false;
    bool badSize = false;
    boost::filesystem::path path;
    std::vector<FileEntry> entries;
};

Manifest::Manifest(const boost::filesystem::path& path) : impl_(std::make_shared<Impl>(path)) {}

bool Manifest::load() {
    impl_->entries.clear();
    impl_->badSize = false;
    MetafileParser parser(impl_->path);
    const std::weak_ptr<Impl> weak = impl_;
    Impl* impl = impl_.get();
    // The handlers capture a raw Impl pointer; tracking the weak pointer keeps a slot from running
    // once Impl is gone.
    parser.connectFields(MetafileParser::FieldsSignal::slot_type([impl](const std::vector<std::string>& fields) {
                             return impl->onFields(fields);
                         }).track_foreign(weak));
    parser.connectFinished(MetafileParser::FinishedSignal::slot_type([impl](MetafileParser::ParseResult result) {
                               // Both the parse result and badSize must be clean for the manifest
                               // to count as loaded.
                               impl->loaded = (result & MetafileParser::ParseError) == 0 && !impl->badSize;
                           }).track_foreign(weak));
    parser.parse();
    return impl_->loaded;
}

bool Manifest::loaded() const { return impl_->loaded; }

const std::vector<Manifest::FileEntry>& Manifest::entries() const { return impl_->entries; }

}  // namespace VPN
}  // namespace qvUP
