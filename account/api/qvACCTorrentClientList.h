#pragma once
// qvACC::TorrentClientList: the torrent clients to look for on this computer, and how often
// (seconds, as the service sends it; 0 when it did not) to fetch the list again. Each pair
// is (second item, first item) of a reply entry, in reply order, duplicates kept. A value.
#include <string>
#include <utility>
#include <vector>

namespace qvACC {

struct TorrentClientList {
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    int listRefresh = 0;
    Pairs exeNames;
    Pairs windowNames;
};

}  // namespace qvACC
