// The saved account file: save and restore, the old layout, failures and file modes.
#include "qvACCAccountFile.h"
#include "qvACCAccountTestSupport.h"
#include "qvIOStreamCipher.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTPrivateMounts.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qvACC;
using namespace qvACC::VPN;
using qvACCTest::account;

namespace {

// Exactly 48 characters, the length DefaultPassphraseIsTheSetting requires of
// accountFilePassphrase(). It still differs from that passphrase, so a file saved with one of them
// must not restore with the other.
const std::string kPassphrase = "a test passphrase of forty-eight characters!!!!!";

// Adds a and then b, so b is the one set last. Each account has its own token, device id and
// password, which lets SaveThenRestore check the log for every secret.
std::shared_ptr<AccountsContainer> twoAccounts() {
    auto container = std::make_shared<AccountsContainer>();
    container->setLatestLoggedIn(std::make_shared<Account>(account("a@example.org", "de", "token-a", "dev-a", "pw-a")));
    container->setLatestLoggedIn(std::make_shared<Account>(account("b@example.org", "fr", "token-b", "dev-b", "pw-b")));
    return container;
}

// Masks with 07777 to drop the file-type bits and keep only permission and special bits, so the
// result compares directly with 0600 or 0700. A failed stat is reported, and the zero-initialised
// mode is returned.
mode_t modeOf(const boost::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info));
    return info.st_mode & 07777;
}

// Each test gets a fresh temporary folder. file() names the accounts file inside it, which exists
// only once a test saves or writes it.
class AccountFile : public qvTEST::TempFolderTest {
protected:
    std::string file() const { return (temp.path() / "account_info.qv").string(); }
};

}  // namespace

// The saved bytes must not show a token in clear and must be a multiple of 16 bytes long. The
// restored container is compared through its plain document. The log must name the file for both
// steps but never contain a token, password, device id or the passphrase.
TEST_F(AccountFile, SaveThenRestore) {
    const auto saved = twoAccounts();
    qvTEST::LogCapture log;
    ASSERT_TRUE(save(*saved, file(), kPassphrase));
    const std::string bytes = qvTEST::TempFolder::read(file());
    EXPECT_EQ(std::string::npos, bytes.find("token-a"));
    EXPECT_EQ(0u, bytes.size() % 16);

    std::shared_ptr<AccountsContainer> restored;
    ASSERT_TRUE(restore(restored, file(), kPassphrase));
    EXPECT_EQ(qvACCTest::documentOf(*saved), qvACCTest::documentOf(*restored));
    EXPECT_TRUE(log.contains("DEBUG", "account", "Writing accounts to the file \"" + file() + "\""));
    EXPECT_TRUE(log.contains("DEBUG", "account", "Loading all accounts from file \"" + file() + "\""));
    for (const char* secret : {"token-a", "pw-b", "dev-a", kPassphrase.c_str()}) EXPECT_FALSE(log.anyMessageContains(secret));
}

// A container with no accounts must save and restore to the same document, not fail as an empty
// result.
TEST_F(AccountFile, EmptyContainerRoundTrips) {
    ASSERT_TRUE(save(AccountsContainer(), file(), kPassphrase));
    std::shared_ptr<AccountsContainer> restored;
    ASSERT_TRUE(restore(restored, file(), kPassphrase));
    EXPECT_EQ(qvACCTest::documentOf(AccountsContainer()), qvACCTest::documentOf(*restored));
}

// save without a passphrase uses accountFilePassphrase(): the file opens with that passphrase, and
// the equally long kPassphrase is refused.
TEST_F(AccountFile, DefaultPassphraseIsTheSetting) {
    EXPECT_EQ(48u, accountFilePassphrase().size());
    ASSERT_TRUE(save(*twoAccounts(), file()));
    std::shared_ptr<AccountsContainer> restored;
    EXPECT_TRUE(restore(restored, file(), accountFilePassphrase()));
    EXPECT_FALSE(restore(restored, file(), kPassphrase));
}

TEST_F(AccountFile, OldSingleAccountFileConverts) {
    // The older layout: one account as the document's only object.
    const Account old = account("old@example.org", "us", "tok", "dev", "pw");
    // Encrypts a lone Account's document with no container message around it, so restore has to
    // recognise that layout.
    temp.write("account_info.qv", *qvIO::encrypt(kPassphrase, qvACCTest::documentOf(old)));
    qvTEST::LogCapture log;
    std::shared_ptr<AccountsContainer> restored;
    ASSERT_TRUE(restore(restored, file(), kPassphrase));
    EXPECT_EQ(old, *restored->latestLoggedIn());
    // Exactly one INFO message comes from the account logger, the conversion notice.
    EXPECT_EQ(1u, log.messages("account", "INFO").size());
    EXPECT_TRUE(log.contains("INFO", "account",
                             "Old accounts info file detected. It will be updated to new version on next save."));

    // Saving the converted result writes the container layout: the decrypted text starts, at
    // position 0, with the container message line.
    ASSERT_TRUE(save(*restored, file(), kPassphrase));
    const auto plain = qvIO::decrypt(kPassphrase, qvTEST::TempFolder::read(file()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(0u, plain->find("msg com.quenvar.account.vpn.account_container\n"));
}

// kept starts as the very pointer mine. Each failed restore below must leave it pointing there,
// neither reset nor replaced.
TEST_F(AccountFile, FailedRestoresLeaveTheContainer) {
    ASSERT_TRUE(save(*twoAccounts(), file(), kPassphrase));
    const auto mine = std::make_shared<AccountsContainer>();
    std::shared_ptr<AccountsContainer> kept = mine;
    EXPECT_FALSE(restore(kept, file(), "not the passphrase"));
    EXPECT_EQ(mine, kept);

    const std::string missing = (temp.path() / "nothing.qv").string();
    EXPECT_FALSE(restore(kept, missing, kPassphrase));
    // Restoring a file that does not exist must not create it.
    EXPECT_FALSE(boost::filesystem::exists(missing));
    EXPECT_EQ(mine, kept);

    std::string damaged = qvTEST::TempFolder::read(file());
    // Flipping the lowest bit of the middle byte must be detected, not decoded into other data.
    damaged[damaged.size() / 2] ^= 0x01;
    temp.write("damaged.qv", damaged);
    EXPECT_FALSE(restore(kept, (temp.path() / "damaged.qv").string(), kPassphrase));
    // Only the first 48 bytes of a valid file must also fail to restore.
    temp.write("truncated.qv", qvTEST::TempFolder::read(file()).substr(0, 48));
    EXPECT_FALSE(restore(kept, (temp.path() / "truncated.qv").string(), kPassphrase));
    EXPECT_EQ(mine, kept);
}

// Unlike the failures above, a document that decrypts and reads but holds no account (here a lone
// SubscriberID) empties the pointer, and restore still returns false.
TEST_F(AccountFile, DocumentWithoutAccountsEmptiesTheResult) {
    temp.write("other.qv", *qvIO::encrypt(kPassphrase, qvACCTest::documentOf(SubscriberID("x"))));
    std::shared_ptr<AccountsContainer> result = std::make_shared<AccountsContainer>();
    EXPECT_FALSE(restore(result, (temp.path() / "other.qv").string(), kPassphrase));
    EXPECT_FALSE(result);
}

TEST_F(AccountFile, FailedSaveKeepsTheOldFile) {
    ASSERT_TRUE(save(*twoAccounts(), file(), kPassphrase));
    const std::string before = qvTEST::TempFolder::read(file());

    // The write itself fails part-way: a file-size limit lower than the document (root is not
    // exempt from it, unlike from folder permissions).
    struct rlimit old {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    // With SIGXFSZ ignored, a write past the limit returns an error instead of raising a signal
    // that would end the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    AccountsContainer bigger(*twoAccounts());
    bigger.setLatestLoggedIn(std::make_shared<Account>(account("c@example.org")));
    // Only the save runs under the lowered limit. The old limit and handler come back before any
    // check, so a failing assertion cannot leave later writes capped at 20 bytes.
    const bool saved = save(bigger, file(), kPassphrase);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(before, qvTEST::TempFolder::read(file()));
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (auto it = boost::filesystem::directory_iterator(temp.path()); it != boost::filesystem::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(1u, entries);

    // A folder that cannot be used (a file stands in its place) fails before touching anything.
    temp.write("plainfile", "x");
    EXPECT_FALSE(save(bigger, (temp.path() / "plainfile" / "account_info.qv").string(), kPassphrase));
}

// A save killed between its temporary file and the rename leaves that one file; the next save
// replaces it (never following what stands there), and the start-up clean-up removes it along
// with the random names of earlier versions, and nothing else.
TEST_F(AccountFile, WhatAKilledSaveLeavesIsReplacedAndRemoved) {
    // The temporary name is the target with ".tmp" appended, so a killed save always leaves the
    // same predictable name.
    const std::string tmp = temporaryPath(file());
    EXPECT_EQ(file() + ".tmp", tmp);
    temp.write("elsewhere", "keep");
    // Plants a symlink at the temporary name, pointing at another file. save must replace the link
    // rather than write through it.
    ASSERT_EQ(0, ::symlink((temp.path() / "elsewhere").c_str(), tmp.c_str()));
    ASSERT_TRUE(save(*twoAccounts(), file(), kPassphrase));
    EXPECT_EQ("keep", qvTEST::TempFolder::read(temp.path() / "elsewhere"));
    // symlink_status inspects the link itself, so this proves the link is gone, not merely its
    // target.
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(tmp)));

    struct Entry {
        const char* name;
        bool removed;
    };
    // Of these names, only the ".tmp" name and a six-character suffix such as a1B2c3 are removed.
    // Five or seven characters, a hyphen, another file's ".tmp" and the accounts file itself all
    // stay.
    const Entry entries[] = {
        {"account_info.qv.tmp", true},     {"account_info.qv.a1B2c3", true},  // earlier versions' mkstemp
        {"account_info.qv.a1B2c", false},  {"account_info.qv.a1B2c3d", false},
        {"account_info.qv.a1-2c3", false}, {"other.qv.tmp", false},
        {"account_info.qv", false},
    };
    for (const Entry& entry : entries) {
        // The accounts file is skipped because the save above already wrote it, and it must
        // survive the clean-up.
        if (std::string(entry.name) != "account_info.qv") temp.write(entry.name, "old list");
    }
    qvTEST::LogCapture log;
    removeStaleTemporaryFiles(file());
    for (const Entry& entry : entries) {
        EXPECT_EQ(!entry.removed, boost::filesystem::exists(temp.path() / entry.name)) << entry.name;
    }
    EXPECT_TRUE(log.contains("INFO", "account", "Removed the unfinished save"));
    std::shared_ptr<AccountsContainer> restored;
    // The real file is untouched by the clean-up and still restores.
    EXPECT_TRUE(restore(restored, file(), kPassphrase));
}

// The folder does not exist before the save, so save creates it, with mode 0700.
TEST_F(AccountFile, OwnerOnlyModes) {
    const auto folder = temp.path() / "QuenvarService";
    const std::string path = (folder / "account_info.qv").string();
    ASSERT_TRUE(save(*twoAccounts(), path, kPassphrase));
    EXPECT_EQ(0600u, modeOf(path));
    EXPECT_EQ(0700u, modeOf(folder));
    // Replacing an earlier file that was open to others leaves an owner-only file.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    ASSERT_TRUE(save(*twoAccounts(), path, kPassphrase));
    EXPECT_EQ(0600u, modeOf(path));
}

// The service's folder is 0710 of the service group by design (members open the one file they
// write there by its name): a save warns only where users outside that group can reach the file.
TEST_F(AccountFile, WarnsOnlyOfAFolderOthersThanTheServiceGroupCanReach) {
    // The test needs root, because chown gives the folder groups the process may not belong to.
    QV_REQUIRE_ROOT();
    // A missing group yields gid_t(-1), which the assertion below rejects.
    const auto gidOf = [](const char* name) {
        const ::group* entry = ::getgrnam(name);
        return entry != nullptr ? entry->gr_gid : static_cast<gid_t>(-1);
    };
    const gid_t serviceGid = gidOf("daemon"), anotherGid = gidOf("bin");
    ASSERT_TRUE(serviceGid != static_cast<gid_t>(-1) && anotherGid != static_cast<gid_t>(-1))
        << "Debian's groups daemon and bin";
    struct Case {
        const char* name;
        const char* serviceGroup;
        mode_t mode;
        gid_t group;
        bool warned;
    };
    // A warning is expected when others may enter or list the folder, or when a group other than
    // the service group may enter it. When QV_SERVICE_GROUP names no group, the process's
    // effective group counts as the service group.
    const Case cases[] = {
        {"the service's folder", "daemon", 0710, serviceGid, false},
        {"the service group may also list it", "daemon", 0750, serviceGid, false},
        {"the owner's alone", "daemon", 0700, anotherGid, false},
        {"another group may enter it", "daemon", 0710, anotherGid, true},
        {"others may enter it", "daemon", 0711, serviceGid, true},
        {"others may list it", "daemon", 0714, serviceGid, true},
        {"no service group: the service user's own group", "qv-no-such-group", 0710, ::getegid(), false},
        {"no service group: another group", "qv-no-such-group", 0710, anotherGid, true},
    };
    const auto folder = temp.path() / "QuenvarService";
    const std::string path = (folder / "account_info.qv").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // create_directories does nothing once the folder exists, so every case reuses it. chown
        // and chmod then apply this case's group and mode.
        boost::filesystem::create_directories(folder);
        ASSERT_EQ(0, ::chown(folder.c_str(), ::geteuid(), c.group));
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.mode));
        qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", c.serviceGroup);
        qvTEST::LogCapture log;
        ASSERT_TRUE(save(*twoAccounts(), path, kPassphrase));
        EXPECT_EQ(c.warned, log.contains("WARN", "account",
                                         "The folder \"" + folder.string() + "\" of the accounts file is open to others"));
        // The file itself is 0600 whatever the folder's mode or group.
        EXPECT_EQ(0600u, modeOf(path));
    }
}

// A service group of 2,000 members (some 42 KB of record, in an /etc/group bound over the
// machine's in a mount namespace of the test's own) is found like any other: the service's 0710
// folder of that group is no folder open to others.
TEST_F(AccountFile, AServiceGroupOfTwoThousandMembersOwnsItsFolder) {
    const char kLargeGroup[] = "qvlarge";
    // Outside a private mount namespace, the test reruns itself inside one, with the generated
    // file bound over /etc/group, and reports that run's result. Inside, it does the real check.
    if (!qvTEST::insidePrivateMounts()) {
        // Writes a group file holding kLargeGroup, with 2000 members, under a gid that no existing
        // group uses.
        const auto groups = temp.write("group", qvTEST::groupFileWith(kLargeGroup, qvTEST::unusedGid(), 2000));
        const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{groups.string(), "/etc/group"}});
        // Skips when the machine lacks something that private mounts need.
        QV_SKIP_IF_MISSING(run.missing);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    // getgrnam must find the group despite the size of its record.
    const ::group* large = ::getgrnam(kLargeGroup);
    ASSERT_NE(nullptr, large);
    const auto folder = temp.path() / "QuenvarService";
    const std::string path = (folder / "account_info.qv").string();
    boost::filesystem::create_directories(folder);
    ASSERT_EQ(0, ::chown(folder.c_str(), ::geteuid(), large->gr_gid));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0710));
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", kLargeGroup);
    qvTEST::LogCapture log;
    ASSERT_TRUE(save(*twoAccounts(), path, kPassphrase));
    EXPECT_FALSE(log.contains("WARN", "account",
                              "The folder \"" + folder.string() + "\" of the accounts file is open to others"));
    EXPECT_EQ(0600u, modeOf(path));
}
