#pragma once
// A machine of the test's making for qvAI::AppInfo: every folder and version fact is a field.
#include "qvAISystemFacts.h"

namespace qvTEST {

struct FakeSystemFacts : qvAI::SystemFacts {
    boost::filesystem::path program = "/opt/quenvar/bin/QuenvarVPN";
    boost::filesystem::path desktop = "/home/user/Desktop";
    boost::filesystem::path localData = "/home/user/.local/share";
    boost::filesystem::path commonData = "/var/lib";
    // Default-constructed unless the test assigns one.
    qvAI::VersionRecord version;
    std::string description = "Test System";

    // Each override returns its field as it is at the moment of the call, so a test may change a
    // field between calls.
    boost::filesystem::path programFile() const override { return program; }
    boost::filesystem::path desktopFolder() const override { return desktop; }
    boost::filesystem::path localDataFolder() const override { return localData; }
    boost::filesystem::path commonDataFolder() const override { return commonData; }
    qvAI::VersionRecord versionRecord() const override { return version; }
    std::string osDescription() const override { return description; }
};

}  // namespace qvTEST
