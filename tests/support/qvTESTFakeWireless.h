#pragma once
// A machine's wireless stack of the test's making (qvNET::WirelessLayer): its interfaces and,
// per interface index, its current connection.
#include <map>
#include <vector>

#include "qvNETWirelessLayer.h"

namespace qvTEST {

struct FakeWireless : qvNET::WirelessLayer {
    bool reachable = true;
    std::vector<qvNET::WirelessInterface> list;
    std::map<uint32_t, qvNET::WirelessConnection> connections;
    int queries = 0;

    bool interfaces(std::vector<qvNET::WirelessInterface>& out) override {
        if (!reachable) return false;
        out = list;
        return true;
    }
    bool currentConnection(const qvNET::WirelessInterface& wireless, qvNET::WirelessConnection& connection) override {
        ++queries;
        auto it = connections.find(wireless.index);
        if (it == connections.end()) return false;
        connection = it->second;
        return true;
    }
};

}  // namespace qvTEST
