/*
 * Pure decision rules for the network-change notifiers, working only on the records handed in and
 * logging as they go. The adapter cache filled by populateAdapterCache is consulted through
 * isValidAdapter by parseQuerySetForConnectivity; acceptedChangeFlags filters change reports
 * through isPhantomNetworkEvent; the address-row helpers serve the interface notifier's
 * before-and-after comparison.
 */
#include "qvNETNetworkChangeRules.h"

#include <limits>

#include "qvCORLog.h"

namespace qvNET {
namespace {


// Logs a connectivity record and only ever sets internet to true, so a later record saying no or
// unknown never clears a yes from an earlier one.
void logConnectivity(const NlaRecord& record, bool& internet) {
    QV_LOG_DEBUG(kLog, "\tNLA_CONNECTIVITY");
    switch (record.networkType) {
        case kNetworkAdHoc: QV_LOG_DEBUG(kLog, "\t\tNetwork Type: AD HOC"); break;
        case kNetworkManaged: QV_LOG_DEBUG(kLog, "\t\tNetwork Type: Managed"); break;
        case kNetworkUnmanaged: QV_LOG_DEBUG(kLog, "\t\tNetwork Type: Unmanaged"); break;
        case kNetworkUnknown: QV_LOG_DEBUG(kLog, "\t\tNetwork Type: Unknown"); break;
        default: break;
    }
    switch (record.internet) {
        case kInternetUnknown: QV_LOG_DEBUG(kLog, "\t\tInternet connectivity: Unknown"); break;
        case kInternetNo: QV_LOG_DEBUG(kLog, "\t\tInternet connectivity: No"); break;
        case kInternetYes:
            QV_LOG_DEBUG(kLog, "\t\tInternet connectivity: Yes");
            internet = true;
            break;
        default: break;
    }
}

}  // namespace

void populateAdapterCache(AdapterCache& cache, const std::vector<AdapterInfo>& adapters) {
    // Clearing first makes this a replacement: an adapter gone from the list is gone from the
    // cache.
    cache.clear();
    for (const AdapterInfo& adapter : adapters) {
        QV_LOG_DEBUG(kLog, "\tComboIndex: \t" << adapter.comboIndex);
        QV_LOG_DEBUG(kLog, "\tAdapter Name: \t" << adapter.name);
        QV_LOG_DEBUG(kLog, "\tAdapter Desc: \t" << adapter.description);
        QV_LOG_DEBUG(kLog, "\tIndex: \t" << adapter.index);
        cache.emplace(adapter.name, adapter.description);  // a repeated name keeps its first description
    }
}

bool isValidAdapter(const AdapterCache& cache, const std::string& adapterName) {
    const auto found = cache.find(adapterName);
    if (found == cache.end()) return false;
    // A substring search: a description holding the tunnel text anywhere makes the adapter
    // invalid.
    return found->second.find(kTunnelAdapterDescription) == std::string::npos;
}

bool parseQuerySetForConnectivity(const NetworkResult& result, const AdapterCache& cache, bool windowsXP) {
    if (!result.hasBlob) return false;
    QV_LOG_DEBUG(kLog, "Interface: ");
    bool internet = false;
    bool namedAdapter = false;
    std::string adapterName;
    for (const NlaRecord& record : result.records) {
        switch (static_cast<NlaRecordType>(record.type)) {
            case NlaRecordType::RawData: QV_LOG_DEBUG(kLog, "\tNLA_RAW_DATA"); break;
            case NlaRecordType::Interface:
                QV_LOG_DEBUG(kLog, "\tNLA_INTERFACE");
                QV_LOG_DEBUG(kLog, "\t\tType: " << record.interfaceType);
                QV_LOG_DEBUG(kLog, "\t\tSpeed: " << record.speed);
                QV_LOG_DEBUG(kLog, "\t\tAdapter Name: " << record.adapterName);
                // Each Interface record overwrites the name, so with several such records only the
                // last one is validated.
                adapterName = record.adapterName;
                namedAdapter = true;
                // Example on XP: an interface record with speed 100 and no connectivity record
                // gives true, provided the adapter passes validation.
                if (windowsXP && record.speed > 0) internet = true;
                break;
            case NlaRecordType::Location8021X: QV_LOG_DEBUG(kLog, "\tNLA_802_1X_LOCATION"); break;
            case NlaRecordType::Connectivity: logConnectivity(record, internet); break;
            case NlaRecordType::ICS: QV_LOG_DEBUG(kLog, "\tNLA_ICS"); break;
            default: QV_LOG_DEBUG(kLog, "\tUnknown NLA data type"); break;
        }
    }
    if (!namedAdapter) return internet;
    QV_LOG_DEBUG(kLog, "Validating adapter " << adapterName);
    // Example: a connectivity record saying yes followed by an interface record for the tunnel's
    // adapter gives false.
    if (isValidAdapter(cache, adapterName)) return internet;
    QV_LOG_DEBUG(kLog, "Ignoring adapter " << adapterName);
    return false;
}

bool isPhantomNetworkEvent(int windowsVersion, const NetworkResult& result) {
    // Only version codes 10 and 11 can produce a phantom; every other version keeps all reports.
    if (windowsVersion != 10 && windowsVersion != 11) return false;
    // The flags must equal the change bit exactly: 0x20 alone can be a phantom, 0x21 never is.
    if (result.outputFlags != kResultIsChanged) return false;
    QV_LOG_DEBUG(kLog, "Starting phantom network event check");
    for (const NlaRecord& record : result.records) {
        if (record.type == static_cast<int>(NlaRecordType::Connectivity) && record.internet == kInternetYes) {
            return false;
        }
    }
    QV_LOG_DEBUG(kLog, "Ignoring phantom network event because it will cause disconnect");
    return true;
}

unsigned acceptedChangeFlags(int windowsVersion, const std::vector<NetworkResult>& results) {
    unsigned flags = 0;
    for (const NetworkResult& result : results) {
        QV_LOG_DEBUG(kLog, "Interface changed: dwOutputFlags = " << result.outputFlags);
        // Example with version 10: reports 0x20 without Internet = yes and 0x01 give 0x01, since
        // the first is skipped.
        if (isPhantomNetworkEvent(windowsVersion, result)) continue;
        flags |= result.outputFlags;
    }
    return flags;
}

bool sameAddressRow(const AddressRow& a, const AddressRow& b) {
    return a.address == b.address && a.index == b.index && a.mask == b.mask && a.broadcast == b.broadcast &&
           a.reassemblySize == b.reassemblySize && a.type == b.type;
}

bool findAddressRow(const std::vector<AddressRow>& table, uint32_t index, AddressRow& row) {
    for (const AddressRow& candidate : table) {
        // With duplicate indexes the earliest row wins; row stays untouched when nothing matches.
        if (candidate.index == index) {
            row = candidate;
            return true;
        }
    }
    return false;
}

uint32_t extractInterfaceIndex(const std::string& interfaceName) {
    // Accumulating in 64 bits lets the check after each digit catch the step past the 32-bit
    // maximum before it could wrap.
    uint64_t value = 0;
    bool ok = !interfaceName.empty();
    for (const char c : interfaceName) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Example: "4294967295" passes, "4294967296" fails at its last digit; a sign, space or
        // empty name fails too.
        if (value > std::numeric_limits<uint32_t>::max()) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        QV_LOG_WARN(kLog, "Unable to extract interface index from " << interfaceName);
        // A name of "0" also gives 0, without the warning, and callers read 0 as no index.
        return 0;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace qvNET
