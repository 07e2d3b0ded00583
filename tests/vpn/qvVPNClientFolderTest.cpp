// qvVPN::ClientFolder's walk to the folder a client names (the service copies a client's update
// from it): a folder on the way, or the folder itself, that a user other than its owner and root
// may change stops the walk, whether its group or others may write it. Read here as root, whose
// folders these are; the service's end-to-end update test walks a member's folders as the member.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvVPNClientFolder.h"

namespace {

namespace fs = boost::filesystem;

// <root-only base>/<temp>/cache/updater/IPA, every folder root's and writable by root alone.
class ClientFolderWalk : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        const fs::path base = qvTEST::rootOnlyBase(why);
        if (base.empty()) GTEST_SKIP() << why;
        temp_ = std::make_unique<qvTEST::TempFolder>(base);
        ::chmod(temp_->path().c_str(), 0755);
        above_ = fs::canonical(temp_->path()) / "cache";
        folder_ = above_ / "updater";
    }
    void build() const {
        fs::remove_all(above_);
        fs::create_directories(folder_);
        ::chmod(above_.c_str(), 0755);
        ::chmod(folder_.c_str(), 0755);
        temp_->write("cache/updater/IPA", "parameters\n");
    }
    // The folder's IPA copied as root; empty when it was.
    std::string copy(const fs::path& target) const {
        return qvVPN::ClientFolder::copy(folder_, 0, {{"IPA", target, 1024, std::nullopt}}, std::chrono::seconds(20), {},
                                         {});
    }

    std::unique_ptr<qvTEST::TempFolder> temp_;
    fs::path above_;
    fs::path folder_;
};

TEST_F(ClientFolderWalk, AFolderThatItsGroupOrOthersMayWriteStopsIt) {
    struct Case {
        const char* name;
        bool above;  // the folder above changes, else the folder itself
        mode_t mode;
        bool refused;
    };
    const Case cases[] = {
        {"root's alone", false, 0755, false},
        {"the folder writable by others, not its group", false, 0757, true},
        {"the folder writable by its group, not others", false, 0775, true},
        {"a folder above writable by others, not its group", true, 0757, true},
        {"a folder above writable by its group, not others", true, 0775, true},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        ASSERT_EQ(::chmod((c.above ? above_ : folder_).c_str(), c.mode), 0);
        const fs::path target = temp_->path() / ("copy" + std::to_string(++made));
        const std::string refusal = copy(target);
        if (!c.refused) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(qvTEST::TempFolder::read(target), "parameters\n");
            continue;
        }
        EXPECT_EQ(refusal, qvVPN::ClientFolder::unreachable(folder_, 0))
            << "the walk's check that no folder on the way is writable by its group or by others let mode 0"
            << std::oct << c.mode << " through";
        EXPECT_EQ(qvTEST::TempFolder::read(target), "") << "nothing is copied from a folder the walk refuses";
    }
}

}  // namespace
