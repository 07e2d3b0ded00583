// Network cards and adapters from sysfs (see qvNETNetworkAdapters.h). Per interface:
//     /sys/class/net/<name>/ifindex    decimal index ("2")
//     /sys/class/net/<name>/type       ARP hardware type, decimal (1: Ethernet framing)
//     /sys/class/net/<name>/address    "00:1a:2b:3c:4d:5e" (addr_len bytes, hex pairs)
//     /sys/class/net/<name>/device     link to the bus device; only physical cards have it
//     /sys/class/net/<name>/wireless, phy80211   only wireless interfaces have them
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <utility>

#include "qvNETNetworkAdapters.h"

namespace qvNET {
namespace {

constexpr int kArpEthernet = 1;
// sysfs values are short; a longer line is not one of them.
constexpr size_t kMaxValue = 256;

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool readLine(const std::string& path, std::string& line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string value(kMaxValue, '\0');
    in.getline(&value[0], static_cast<std::streamsize>(value.size()));
    value.resize(value.find('\0'));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    line = value;
    return !line.empty();
}

bool readNumber(const std::string& path, long& number) {
    std::string line;
    if (!readLine(path, line)) return false;
    char* end = nullptr;
    number = std::strtol(line.c_str(), &end, 10);
    return end != line.c_str() && *end == '\0';
}

// "00:1a:2b" -> {0x00, 0x1a, 0x2b}; empty when the text is not such a list.
std::vector<uint8_t> parseAddress(const std::string& text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i + 2 <= text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
           std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
        if (i == text.size()) return bytes;
        if (text[i] != ':') break;
        ++i;
    }
    return {};
}

// Interface names with their indexes, in index order; interfaces without a readable index last.
std::vector<std::string> interfacesByIndex(const std::string& root) {
    std::vector<std::pair<long, std::string>> found;
    DIR* folder = ::opendir(root.c_str());
    if (folder == nullptr) return {};
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        long index = 0;
        if (!readNumber(root + "/" + name + "/ifindex", index)) index = 0x7fffffffL;
        found.emplace_back(index, name);
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& item : found) names.push_back(std::move(item.second));
    return names;
}

}  // namespace

std::vector<std::string> networkCardServiceNames(const std::string& sysClassNet) {
    std::vector<std::string> cards;
    for (const std::string& name : interfacesByIndex(sysClassNet)) {
        if (exists(sysClassNet + "/" + name + "/device")) cards.push_back(name);
    }
    return cards;
}

std::vector<NetworkAdapter> networkAdapters(const std::string& sysClassNet) {
    std::vector<NetworkAdapter> adapters;
    for (const std::string& name : interfacesByIndex(sysClassNet)) {
        const std::string folder = sysClassNet + "/" + name;
        NetworkAdapter adapter;
        adapter.name = name;
        long type = 0;
        if (exists(folder + "/wireless") || exists(folder + "/phy80211")) {
            adapter.ifType = kIfTypeWireless;
        } else if (readNumber(folder + "/type", type) && type == kArpEthernet) {
            adapter.ifType = kIfTypeEthernet;
        }
        std::string address;
        if (readLine(folder + "/address", address)) adapter.physicalAddress = parseAddress(address);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace qvNET
