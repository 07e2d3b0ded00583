#include "qvNETCertificateManager.h"

#include <gtest/gtest.h>

namespace {

// The manager is process-wide: each test uses set names of its own.
TEST(CertificateManager, SetsAreSeparateSharedAndGrow) {
    auto& manager = qvNET::CertificateManager::instance();
    EXPECT_FALSE(manager.get("test-root"));
    manager.add("test-root", "/a/root.pem");
    auto early = manager.get("test-root");
    manager.add("test-root", "/b/root.pem");
    manager.add("test-cacert", "/a/cacert.pem");
    const std::vector<std::string> expected{"/a/root.pem", "/b/root.pem"};
    EXPECT_EQ(*manager.get("test-root"), expected);
    EXPECT_EQ(*early, expected);  // a list handed out earlier sees later paths
    EXPECT_EQ(manager.get("test-cacert")->size(), 1u);
    manager.add("test-root", "/a/root.pem");
    EXPECT_EQ(manager.get("test-root")->size(), 3u);  // the same path twice is listed twice
}

}  // namespace
