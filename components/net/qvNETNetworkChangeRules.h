#pragma once
// The decisions of the two network-change notifiers, as pure functions over plain records,
// so every rule can be checked without a machine to change. The records keep the shape of
// the location-awareness results the rules were written for; the Linux layer
// (qvNETNetworkSystem_linux.cpp) fills them from rtnetlink, getifaddrs, /proc and /sys.
//
// A network result ("query set"):
//   outputFlags   what happened (kResultIsChanged = 0x20 for a change report)
//   hasBlob       false when the result carries no records at all
//   records       in order; each one of the types below
// Record types and the fields each one uses:
//   0 RawData                     -
//   1 Interface                   interfaceType, speed, adapterName
//   2 Location8021X               -
//   3 Connectivity                networkType (0 ad hoc, 1 managed, 2 unmanaged, 3 unknown),
//                                 internet    (0 unknown, 1 no, 2 yes)
//   4 ICS                         -
//
// The adapter cache maps an adapter name to its description; the tunnel's own adapter is
// known by its description holding kTunnelAdapterDescription, and never counts as a network
// with Internet access.
//
// All log lines go to logger "net" at DEBUG unless said otherwise.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvNET {

constexpr unsigned kResultIsChanged = 0x20;
constexpr char kTunnelAdapterDescription[] = "Vortane TAP Driver";

enum class NlaRecordType { RawData = 0, Interface = 1, Location8021X = 2, Connectivity = 3, ICS = 4 };
enum NlaNetworkType { kNetworkAdHoc = 0, kNetworkManaged = 1, kNetworkUnmanaged = 2, kNetworkUnknown = 3 };
enum NlaInternet { kInternetUnknown = 0, kInternetNo = 1, kInternetYes = 2 };

struct NlaRecord {
    int type = 0;  // an NlaRecordType value; other values are logged as unknown
    int interfaceType = 0;
    unsigned speed = 0;
    std::string adapterName;
    int networkType = kNetworkUnknown;
    int internet = kInternetUnknown;
};

struct NetworkResult {
    unsigned outputFlags = 0;
    bool hasBlob = false;
    std::vector<NlaRecord> records;
};

struct AdapterInfo {
    unsigned comboIndex = 0;
    std::string name;
    std::string description;
    unsigned index = 0;
};

using AdapterCache = std::map<std::string, std::string>;

// Replaces the cache's content by the adapters, in list order (logging each); a name met twice
// keeps its first description.
void populateAdapterCache(AdapterCache& cache, const std::vector<AdapterInfo>& adapters);

// False for a name missing from the cache and for the tunnel's own adapter.
bool isValidAdapter(const AdapterCache& cache, const std::string& adapterName);

// Does this result count as a network with Internet access? Internet = yes in a connectivity
// record (or, on Windows XP, an interface speed above 0), and a named adapter must be valid.
bool parseQuerySetForConnectivity(const NetworkResult& result, const AdapterCache& cache, bool windowsXP);

// On Windows 7 and 8 (version codes 10 and 11) a bare change report whose records show no
// Internet = yes is a phantom that would tear a working connection down: ignored.
bool isPhantomNetworkEvent(int windowsVersion, const NetworkResult& result);

// The flags of the change reports that are not phantoms, or'ed together; 0 means the reports
// need no connectivity check.
unsigned acceptedChangeFlags(int windowsVersion, const std::vector<NetworkResult>& results);

// One row of the IPv4 address table (the interface notifier's view of an interface).
struct AddressRow {
    uint32_t address = 0;    // network byte order
    uint32_t index = 0;      // interface index
    uint32_t mask = 0;       // network byte order
    uint32_t broadcast = 0;  // network byte order
    uint32_t reassemblySize = 0;
    uint16_t reserved = 0;   // never compared
    uint16_t type = 0;       // kAddressPrimary, kAddressDisconnected, ...
};
constexpr uint16_t kAddressPrimary = 0x0001;
constexpr uint16_t kAddressDisconnected = 0x0008;

// Equal in every field but the reserved one.
bool sameAddressRow(const AddressRow& a, const AddressRow& b);

// The first row of that interface index; false when there is none.
bool findAddressRow(const std::vector<AddressRow>& table, uint32_t index, AddressRow& row);

// The interface index in an interface name ("12"): decimal digits only, fitting 32 bits.
// Anything else logs WARN "Unable to extract interface index from <name>" and gives 0.
uint32_t extractInterfaceIndex(const std::string& interfaceName);

}  // namespace qvNET
