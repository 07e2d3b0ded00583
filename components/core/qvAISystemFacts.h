#pragma once
// What the program's identity record needs to know about the system it runs on, behind one
// narrow interface so tests can hand in a fake machine.
//
// The version code and the system description keep their historic Windows meaning: the web
// API and the tray-tool choice speak in those codes. They are pure functions over a version
// record; on Linux the record places the system in the newest generation (code 13, RS5).
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>

namespace qvAI {

// The version facts the code computation reads.
struct VersionRecord {
    bool available = false;          // the version query succeeded
    unsigned major = 0, minor = 0;   // reported operating-system version
    unsigned platformId = 0;         // 0 Win32s, 1 Windows 9x, 2 NT
    bool kernelAvailable = false;    // the system library's product version could be read
    unsigned kernelMajor = 0, kernelMinor = 0, kernelBuild = 0;
};

// Codes: 0 unknown, 1 Win32s, 2 Windows 95, 3 Windows 98, 4 Windows Me, 5 NT 4.0,
// 6 Windows 2000, 7 XP, 8 XP x64 / Server 2003, 9 Vista / Server 2008, 10 Windows 7,
// 11 Windows 8, 12 Windows 8.1, 13 Windows 10. Sets *rs5 only when it reaches code 13.
int versionCode(const VersionRecord& record, bool* rs5);

// The facts the historic system description reads.
struct DescriptionRecord {
    bool available = false;
    unsigned major = 0, minor = 0, build = 0, platformId = 0;
    unsigned productType = 1;        // 1 workstation, 2 domain controller, 3 server
    unsigned suiteMask = 0;
    std::string servicePack;
    unsigned processorArchitecture = 0;  // 0 x86, 6 IA64, 9 AMD64
    unsigned productInfo = 0;        // edition number of a version-6 system
    bool serverR2 = false;
};

// "Microsoft Windows 7 Professional  (build 7601), 64-bit" and so on; "Unknown Windows
// Version" when the record is not available, "Unsupported Windows Version" below NT 5.
std::string describeWindows(const DescriptionRecord& record);

// The machine as the identity record sees it.
class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    virtual boost::filesystem::path programFile() const = 0;      // empty when unknown
    virtual boost::filesystem::path desktopFolder() const = 0;
    virtual boost::filesystem::path localDataFolder() const = 0;  // per-user application data
    virtual boost::filesystem::path commonDataFolder() const = 0; // machine-wide application data
    virtual VersionRecord versionRecord() const = 0;
    virtual std::string osDescription() const = 0;
};

// This machine: /proc/self/exe, the XDG desktop and data folders, /var/lib, os-release.
std::shared_ptr<const SystemFacts> systemFacts();

}  // namespace qvAI
