// The historic version code and system description, as pure functions over version records.
#include "qvAISystemFacts.h"

namespace qvAI {
namespace {

// Tells Windows 8, 8.1 and 10 apart by the system library's product version, because a record
// reporting 6.2 can stand for any of them. An unread library version gives 0, and a read one other
// than 6.2, 6.3 or 10.0 falls back to 11. Example: 10.0.17763 gives 13 with *rs5 true, while
// 10.0.17134 gives 13 with *rs5 false.
int kernelRule(const VersionRecord& r, bool* rs5) {
    if (!r.kernelAvailable) return 0;
    if (r.kernelMajor == 6 && r.kernelMinor == 2) return 11;
    if (r.kernelMajor == 6 && r.kernelMinor == 3) return 12;
    if (r.kernelMajor == 10 && r.kernelMinor == 0) {
        // rs5 may be null, and this is the only place it is written; callers must preset it for
        // the other codes.
        if (rs5 != nullptr) *rs5 = r.kernelBuild >= 17763;
        return 13;
    }
    return 11;
}

// Suite and product constants of the version record.
constexpr unsigned kWorkstation = 1;
constexpr unsigned kSuiteEnterprise = 0x2, kSuiteBlade = 0x400, kSuiteDatacenter = 0x80,
                   kSuitePersonal = 0x200, kSuiteStorageServer = 0x2000, kSuiteComputeServer = 0x4000,
                   kSuiteHomeServer = 0x8000;
constexpr unsigned kArchX86 = 0, kArchIA64 = 6, kArchAMD64 = 9;

// Unlisted edition numbers give empty text, so the description keeps only the version name and its
// trailing space.
const char* editionName(unsigned productInfo) {
    switch (productInfo) {
        case 1: return "Ultimate Edition";
        case 2: return "Home Basic Edition";
        case 3: return "Home Premium Edition";
        case 4: case 10: return "Enterprise Edition";
        case 6: return "Business Edition";
        case 7: return "Standard Edition";
        case 8: return "Datacenter Edition";
        case 9: return "Small Business Server";
        case 11: return "Starter Edition";
        case 12: return "Datacenter Edition (core installation)";
        case 13: return "Standard Edition (core installation)";
        case 14: return "Enterprise Edition (core installation)";
        case 15: return "Enterprise Edition for Itanium-based Systems";
        case 17: return "Web Server Edition";
        case 18: return "Cluster Server Edition";
        case 25: return "Small Business Server Premium Edition";
        case 48: return "Professional";
        default: return "";
    }
}

// Appends the 5.2 product name and, for non-workstations, an edition. The name tests run in order,
// so the R2 flag wins over the storage and home suite bits. A workstation stops after the name,
// which is how XP x64 gets no edition text.
void describeServer2003(const DescriptionRecord& r, std::string& text) {
    const bool workstation = r.productType == kWorkstation;
    if (r.serverR2) text += "Windows Server 2003 R2, ";
    else if (r.suiteMask & kSuiteStorageServer) text += "Windows Storage Server 2003";
    else if (r.suiteMask & kSuiteHomeServer) text += "Windows Home Server";
    else if (workstation && r.processorArchitecture == kArchAMD64) text += "Windows XP Professional x64 Edition";
    else text += "Windows Server 2003, ";
    if (workstation) return;
    // Within each architecture the first matching suite bit wins: a mask with both datacenter and
    // enterprise bits reads Datacenter. Itanium with neither bit appends nothing.
    if (r.processorArchitecture == kArchIA64) {
        if (r.suiteMask & kSuiteDatacenter) text += "Datacenter Edition for Itanium-based Systems";
        else if (r.suiteMask & kSuiteEnterprise) text += "Enterprise Edition for Itanium-based Systems";
    } else if (r.processorArchitecture == kArchAMD64) {
        if (r.suiteMask & kSuiteDatacenter) text += "Datacenter x64 Edition";
        else if (r.suiteMask & kSuiteEnterprise) text += "Enterprise x64 Edition";
        else text += "Standard x64 Edition";
    } else {
        if (r.suiteMask & kSuiteComputeServer) text += "Compute Cluster Edition";
        else if (r.suiteMask & kSuiteDatacenter) text += "Datacenter Edition";
        else if (r.suiteMask & kSuiteEnterprise) text += "Enterprise Edition";
        else if (r.suiteMask & kSuiteBlade) text += "Web Edition";
        else text += "Standard Edition";
    }
}

}  // namespace

int versionCode(const VersionRecord& r, bool* rs5) {
    if (!r.available) return 0;
    if (r.major == 4 && r.minor == 0) return 5;
    if (r.major == 5 && r.minor == 0) return 6;
    if (r.major == 4 || r.major == 5) {
        if (r.minor == 1) return 7;
        if (r.minor == 2) return 8;
    }
    if (r.major >= 4 && r.major <= 6) {
        if (r.minor == 0) return 9;
        if (r.minor == 1) return 10;
        if (r.minor == 2) return kernelRule(r, rs5);
    }
    // Reached by records none of the numeric tests matched. Platform 1 picks by minor: 0, 10 and
    // 90 give 2, 3 and 4, and any other gives 0. NT (2) and unknown platforms give 0, e.g. 6.3
    // with no other match.
    switch (r.platformId) {
        case 0: return 1;
        case 1: return r.minor == 0 ? 2 : r.minor == 10 ? 3 : r.minor == 90 ? 4 : 0;
        default: return 0;
    }
}

std::string describeWindows(const DescriptionRecord& r) {
    if (!r.available) return "Unknown Windows Version";
    // Anything that is not NT, or is NT 4 or older, is rejected before any text is built.
    if (r.platformId != 2 || r.major <= 4) return "Unsupported Windows Version";
    const bool workstation = r.productType == kWorkstation;
    std::string text = "Microsoft ";
    // A major above 6, or 6 with a minor above 2, matches no branch, so only "Microsoft " precedes
    // the build part.
    if (r.major == 6) {
        if (r.minor == 0) text += workstation ? "Windows Vista " : "Windows Server 2008 ";
        else if (r.minor == 1) text += workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
        else if (r.minor == 2) text += workstation ? "Windows 8 " : "Windows Server 2012 ";
        text += editionName(r.productInfo);
    } else if (r.major == 5 && r.minor == 2) {
        describeServer2003(r, text);
    } else if (r.major == 5 && r.minor == 1) {
        text += "Windows XP ";
        text += (r.suiteMask & kSuitePersonal) ? "Home Edition" : "Professional";
    } else if (r.major == 5 && r.minor == 0) {
        text += "Windows 2000 ";
        if (workstation) text += "Professional";
        else if (r.suiteMask & kSuiteDatacenter) text += "Datacenter Server";
        else if (r.suiteMask & kSuiteEnterprise) text += "Advanced Server";
        else text += "Server";
    }
    // Appended for every supported record. An empty service pack leaves two spaces. Example: 6.1
    // workstation, productInfo 48, build 7601, AMD64 gives "Microsoft Windows 7 Professional
    // (build 7601), 64-bit".
    text += " " + r.servicePack + " (build " + std::to_string(r.build) + ")";
    // Bitness is only stated for version 6 and later; IA64 adds nothing.
    if (r.major >= 6) {
        if (r.processorArchitecture == kArchAMD64) text += ", 64-bit";
        else if (r.processorArchitecture == kArchX86) text += ", 32-bit";
    }
    return text;
}

}  // namespace qvAI
