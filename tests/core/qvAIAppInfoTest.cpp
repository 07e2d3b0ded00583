/*
 * Builds AppInfo against a FakeSystemFacts, or against the real machine, and checks the path table
 * it fills, its lookup and set rules, the sharing between copies, and the identity and system
 * facts it reports. Most path expectations rest on the fake's defaults: a program in
 * /opt/quenvar/bin and a home under /home/user.
 */
#include "qvAIAppInfo.h"

#include <gtest/gtest.h>

#include "qvTESTFakeSystemFacts.h"

namespace {

using qvAI::AppInfo;
using Path = boost::filesystem::path;

// Each call gives a fresh fake, so a test can clear its fields without touching another test's.
std::shared_ptr<qvTEST::FakeSystemFacts> machine() { return std::make_shared<qvTEST::FakeSystemFacts>(); }

TEST(AppInfo, FillsTheThirteenKeysFromTheMachine) {
    AppInfo info("qv0211", "Quenvar VPN", "3.13.41", machine());
    // With no Application adjusting them, the bundle and resource paths equal the program's
    // folder, and the bundle's container is one level up.
    const std::vector<std::pair<std::string, Path>> expected = {
        {qvAI::kApplicationBinaryPath, "/opt/quenvar/bin/QuenvarVPN"},
        {qvAI::kApplicationContainerPath, "/opt/quenvar/bin"},
        {qvAI::kApplicationBundlePath, "/opt/quenvar/bin"},
        {qvAI::kApplicationResourcePath, "/opt/quenvar/bin"},
        {qvAI::kServiceBinaryPath, "/opt/quenvar/bin/QuenvarService"},
        {qvAI::kApplicationBundleContainerPath, "/opt/quenvar"},
        {qvAI::kUserDesktopPath, "/home/user/Desktop"},
        {qvAI::kUserCachePath, "/home/user/.local/share/com.quenvar.qv0211"},
        {qvAI::kApplicationCachePath, "/home/user/.local/share/com.quenvar.qv0211"},
        {qvAI::kUserApplicationSupportPath, "/home/user/.local/share/Quenvar VPN"},  // the blank stays
        {qvAI::kApplicationSettingsPath, "/home/user/.local/share/Quenvar VPN"},
        {qvAI::kLocalSystemCachePath, "/var/lib/Quenvar VPN"},
        {qvAI::kLocalSystemApplicationSupportPath, "/var/lib/Quenvar VPN"},
    };
    // The table holds these thirteen keys and nothing more.
    EXPECT_EQ(info.paths().size(), expected.size());
    for (const auto& [key, path] : expected) EXPECT_EQ(info.path(key), path) << key;
}

TEST(AppInfo, EmptyPathsBecomeTheCurrentFolder) {
    auto facts = machine();
    // Clearing program, desktop and local data leaves relative results: folders become ".", and
    // names joined onto an empty folder stay bare.
    facts->program.clear();
    facts->desktop.clear();
    facts->localData.clear();
    AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    for (const char* key : {qvAI::kApplicationBinaryPath, qvAI::kApplicationContainerPath, qvAI::kApplicationBundlePath,
                            qvAI::kApplicationResourcePath, qvAI::kApplicationBundleContainerPath, qvAI::kUserDesktopPath})
        EXPECT_EQ(info.path(key), Path(".")) << key;
    EXPECT_EQ(info.path(qvAI::kServiceBinaryPath), Path("QuenvarService"));
    EXPECT_EQ(info.path(qvAI::kUserCachePath), Path("com.quenvar.qv0211"));
    EXPECT_EQ(info.path(qvAI::kUserApplicationSupportPath), Path("QuenvarService"));
}

TEST(AppInfo, PathTableRules) {
    AppInfo info("qv0211", "QuenvarService", "3.13.41", machine());
    const size_t before = info.paths().size();
    EXPECT_TRUE(info.path("kNeverSet").empty());
    EXPECT_EQ(info.paths().size(), before) << "asking must not add the key";

    info.setPath(qvAI::kUserDesktopPath, "/elsewhere");
    EXPECT_EQ(info.path(qvAI::kUserDesktopPath), Path("/elsewhere"));
    EXPECT_EQ(info.paths().size(), before);

    // An explicit empty path counts as unset, so the first setPathIfUnset fills it and returns
    // true. The second finds it set, returns false and leaves the value as it was.
    info.setPath(qvAI::kOpenVPNBinaryPath, "");
    EXPECT_TRUE(info.setPathIfUnset(qvAI::kOpenVPNBinaryPath, "/usr/sbin/openvpn"));
    EXPECT_FALSE(info.setPathIfUnset(qvAI::kOpenVPNBinaryPath, "/tmp/evil"));
    EXPECT_EQ(info.path(qvAI::kOpenVPNBinaryPath), Path("/usr/sbin/openvpn"));
    // A key that was never in the table counts as unset too.
    EXPECT_TRUE(info.setPathIfUnset(qvAI::kOpenVPNConfigFilePath, "/etc/client.ovpn"));

    auto facts = machine();
    facts->desktop.clear();
    AppInfo dotted("qv0211", "QuenvarService", "3.13.41", facts);
    EXPECT_FALSE(dotted.setPathIfUnset(qvAI::kUserDesktopPath, "/x")) << "\".\" counts as set";
}

TEST(AppInfo, CopiesShareOneRecordAndTheInstanceIsAPointer) {
    AppInfo info("qv0211", "QuenvarService", "3.13.41", machine());
    // Changes made through the copy are read back through the original, including a key the table
    // never had.
    AppInfo copy = info;
    copy.setClientAPIKey("KEY");
    copy.setPath("kExtra", "/x");
    EXPECT_EQ(info.clientAPIKey(), "KEY");
    EXPECT_EQ(info.path("kExtra"), Path("/x"));
    AppInfo::setInstance(&info);
    EXPECT_EQ(AppInfo::instance(), &info);
}

TEST(AppInfo, IdentityAndSystemFacts) {
    auto facts = machine();
    // Two parts: the first numbers, then a kernel version read apart. Kernel 10.0 build 17763 is
    // the row that VersionCode maps to 13 with rs5 true.
    facts->version = {true, 6, 2, 2, true, 10, 0, 17763};
    AppInfo info("qv0211", "Quenvar VPN", "3.13.41", facts);
    EXPECT_EQ(info.id(), "qv0211");
    EXPECT_EQ(info.name(), "Quenvar VPN");
    EXPECT_EQ(info.version(), "3.13.41");
    EXPECT_TRUE(info.clientAPIKey().empty());
    EXPECT_TRUE(info.isRS5OrLater()) << "the constructor computes the version once";
    EXPECT_EQ(info.windowsVersion(), 13);
    // platformId is the same text whatever the architecture, while architecture() follows this
    // build's pointer size.
    EXPECT_EQ(info.platformId(), "win-x86-32");
    EXPECT_EQ(info.architecture(), sizeof(void*) == 8 ? "64" : "32");
    EXPECT_EQ(info.osDescription(), "Test System");
    EXPECT_EQ(info.extraRequestHeader(), (std::pair<std::string, std::string>{}));
}

TEST(AppInfo, ThisMachineIsLinuxInTheNewestGeneration) {
    // Without facts, the constructor reads the real machine, a Linux one, which still reports
    // version code 13 and rs5.
    AppInfo info("qv0211", "QuenvarService", "3.13.41");
    EXPECT_EQ(info.windowsVersion(), 13);
    EXPECT_TRUE(info.isRS5OrLater());
    EXPECT_EQ(info.path(qvAI::kApplicationBinaryPath).filename(), Path("qvCoreTest"));
    EXPECT_EQ(info.path(qvAI::kLocalSystemCachePath), Path("/var/lib/QuenvarService"));
    EXPECT_NE(info.osDescription().find(", kernel "), std::string::npos) << info.osDescription();
}

TEST(AppInfo, XdgFoldersWin) {
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("XDG_DESKTOP_DIR", "/xdg/desk", 1);
    // The environment is read in the constructor, so unsetting it right after leaves the computed
    // paths in place.
    AppInfo info("qv0211", "QuenvarService", "3.13.41");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(info.path(qvAI::kUserCachePath), Path("/xdg/data/com.quenvar.qv0211"));
    EXPECT_EQ(info.path(qvAI::kUserDesktopPath), Path("/xdg/desk"));
}

}  // namespace
