/*
 * Runs "torrent_client_list" and reads, from the reply's "clients" object, the entry keyed by this
 * program's id into a TorrentClientList. Its exe_name and window_name arrays become lists of
 * swapped pairs, and "list_refresh" becomes an int. The program id is fetched once per process and
 * reused.
 */
#include "qvACCTorrentClientListRequest.h"

#include <cstdlib>
#include <limits>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"

namespace qvACC {

namespace {

// Shared by both failure checks through invalid().
const char kInvalid[] = "Invalid response. Data object could not be found or is empty.";
const AccountCall kCall{"torrent_client_list", "RequestTorrentList", 2, true, "TorrentRequest", DataCheck::NonEmpty, nullptr};

// The key of this program's entry, taken once per process (thread-safe initialisation).
const std::string& clientKey() {
    static const std::string key = [] {
        const qvAI::AppInfo* info = qvAI::AppInfo::instance();
        return info != nullptr ? info->id() : std::string();
    }();
    return key;
}

// Pairs (b, a) of the entries [a, b] of an array; an item that is no text counts as empty.
void readPairs(const yajl_val_s* list, TorrentClientList::Pairs& out) {
    for (size_t i = 0; i < reply::length(list); ++i) {
        const yajl_val_s* entry = reply::element(list, i);
        // Entries that are not arrays are skipped; a one-item entry ["a"] gives the pair ("",
        // "a").
        if (!YAJL_IS_ARRAY(entry)) continue;
        auto item = [entry](size_t index) {
            const yajl_val_s* value = reply::element(entry, index);
            return value != nullptr && YAJL_IS_STRING(value) ? std::string(YAJL_GET_STRING(value)) : std::string();
        };
        // item(1) comes first on purpose, so the entry [a, b] is stored as (b, a).
        out.emplace_back(item(1), item(0));
    }
}

}  // namespace

struct TorrentRequest::Impl : AccountRequest {
    explicit Impl(APIToken token) : AccountRequest(kCall, std::move(token)) {}

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        const yajl_val_s* all = reply::nonEmptyObject(data, "clients");
        if (all == nullptr) return invalid();
        // Read before this program's entry is checked, so a later failure still leaves listRefresh
        // stored.
        if (const yajl_val_s* refresh = reply::number(data, "list_refresh")) {
            // strtoll reads the leading integer of the raw number text: "12.5" gives 12 and "1e3"
            // gives 1.
            const long long value = std::strtoll(refresh->u.number.r, nullptr, 10);
            // Clamps to the int range: 5000000000 becomes 2147483647.
            clients.listRefresh = static_cast<int>(std::max<long long>(
                std::numeric_limits<int>::min(), std::min<long long>(value, std::numeric_limits<int>::max())));
        }
        const yajl_val_s* ours = reply::nonEmptyObject(all, clientKey().c_str());
        if (ours == nullptr) return invalid();
        readPairs(reply::array(ours, "exe_name"), clients.exeNames);
        readPairs(reply::array(ours, "window_name"), clients.windowNames);
        return qvAPI::kStatusSuccess;
    }

    qvAPI::StatusCode invalid() const {
        QV_LOG_ERROR("account", kInvalid);
        return qvAPI::kStatusBadReply;
    }

    TorrentClientList clients;
};

TorrentRequest::TorrentRequest(APIToken token) : AccountRequestHandle(std::make_shared<Impl>(std::move(token))) {}

const TorrentClientList& TorrentRequest::clients() const { return as<Impl>().clients; }

}  // namespace qvACC
