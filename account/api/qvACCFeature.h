#pragma once
// qvACC::Feature: one switchable account feature ("bittorrent", "ad_tracker_blocking",
// "data_compression", ...): its id, description, and whether it is on. A value.
#include <string>

namespace qvACC {

struct Feature {
    std::string id;
    std::string description;
    bool on = false;
};

}  // namespace qvACC
