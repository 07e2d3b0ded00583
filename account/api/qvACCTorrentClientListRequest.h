#pragma once
// qvACC::TorrentRequest ("torrent_client_list"): the list of torrent clients to detect. No
// fields. Reply "data" (non-empty):
//
//     { "list_refresh": 86400,
//       "clients": { "<program id>": { "exe_name": [["a", "b"], ...],
//                                      "window_name": [["c", "d"], ...] } } }
//
// "clients" and the entry of this program's id (qvAI::AppInfo::id, read once per process)
// must be non-empty objects (status 2 otherwise; "list_refresh" may already be stored).
// "list_refresh" is the integer at the start of the number's text (12.5 gives 12).
#include "qvACCAccountRequest.h"
#include "qvACCTorrentClientList.h"

namespace qvACC {

class TorrentRequest : public AccountRequestHandle {
public:
    explicit TorrentRequest(APIToken token);

    const TorrentClientList& clients() const;

    struct Impl;
};

}  // namespace qvACC
