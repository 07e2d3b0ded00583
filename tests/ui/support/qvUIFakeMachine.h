#pragma once
// Stand-ins for what the client reads of the machine: its process table and top-level windows
// (for the torrent detector) and its networks (for the reachability monitor's notifier).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "qvNETNetworkSystem.h"
#include "qvOSProcessSource.h"
#include "qvOSWindowSource.h"

namespace qvUITest {

// The running programs, by name.
struct FakeProcesses : qvOS::ProcessSource {
    std::vector<std::string> names;
    bool processIds(std::vector<uint32_t>& ids) const override {
        ids.clear();
        for (uint32_t i = 0; i < names.size(); ++i) ids.push_back(i + 1);
        return true;
    }
    std::string programName(uint32_t id) const override { return names.at(id - 1); }
};

// The top-level windows, by class, every one present.
struct FakeWindows : qvOS::WindowSource {
    std::vector<std::string> classes;
    bool topLevelWindows(std::vector<qvOS::TopLevelWindow>& out) const override {
        out.clear();
        for (const std::string& name : classes) out.push_back({1, true, name});
        return true;
    }
};

// A machine without any network. Offline: the notifier's first check says "unavailable".
// Silent: its network watch never starts, so the notifier says nothing at all.
class FakeNetworkSystem : public qvNET::NetworkSystem {
    class Watch : public qvNET::ChangeWatch {
    public:
        Wake wait(const qvNET::StopEvent& stop, std::vector<qvNET::NetworkResult>*) override {
            while (!stop.waitFor(std::chrono::milliseconds(100))) {
            }
            return Wake::Stop;
        }
        int error() const override { return 0; }
    };

public:
    enum Mode { Offline, Silent };
    explicit FakeNetworkSystem(Mode mode) : mode_(mode) {}

    std::unique_ptr<qvNET::ChangeWatch> watchChanges(int& error) override {
        if (mode_ == Silent) {
            error = 1;
            return nullptr;
        }
        return std::make_unique<Watch>();
    }
    bool networks(std::vector<qvNET::NetworkResult>& results, int&) override {
        results.clear();
        return true;
    }
    bool adapters(std::vector<qvNET::AdapterInfo>& adapters) override {
        adapters.clear();
        return true;
    }
    bool addressTable(std::vector<qvNET::AddressRow>& table, int&) override {
        table.clear();
        return true;
    }
    int windowsVersion() const override { return 10; }
    // Before that release a failed watch is retried after a pause rather than taken as online.
    bool isRS5OrLater() const override { return false; }
    bool isWindowsXP() const override { return false; }

private:
    Mode mode_;
};

}  // namespace qvUITest
