// performUpdate: the runner runs an installer as root only from its own staged copy of the
// client's package, after the update API (the HTTPS stand-in) confirmed that copy's size and
// digest and the copy unpacked and verified in root's staging folder, with a parameter file of
// its own; what the requester hears in each case. Requests come from root here (uid 0), one a
// second at most as the runner takes them from one user; the service's end-to-end test sends
// them as a member of the service group. The staging itself (qvVPN::UpdateStaging) with what a
// request carries: the copy's deadline against a package read slowly over FUSE, and the
// restart line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvFSOwnershipCheck.h"
#include "qvTESTEnvironment.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEventually.h"
#include "qvTESTFuseFolder.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTWebAPIFixture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvVPNServiceTestSupport.h"
#include "qvVPNUpdateSlot.h"
#include "qvVPNUpdateStaging.h"

namespace qvVPNTest {
namespace {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;

constexpr char kUpdateFailed[] = "updateError:Update process Failed. Unable to start installer binary.";

// The program's one stand-in of the web API, for the update API the service asks.
qvTEST::HttpStandIn& standIn() { return qvTEST::webAPIStandIn(); }

class Update : public RunnerTest {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        folder_ = qvUPTest::makeTrustedUpdateFolder("qv-vpn-updates", why);
        QV_SKIP_IF_MISSING(why);
        ::setenv("QV_UPDATE_FOLDER", folder_.c_str(), 1);
        ::setenv("QV_API_HOST", standIn().httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        qvAI::AppInfo::setInstance(&info_);
        // Root's own client: every folder on the way root's and writable by nobody else.
        updater_ = folder_ / "client" / "cache" / "updater";
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
    }
    void TearDown() override {
        service.reset();  // an attempt still under way ends before its folder goes
        ::unsetenv("QV_UPDATE_FOLDER");
        ::unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
        qvAI::AppInfo::setInstance(nullptr);
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // Root asks; a second after its last request at the earliest, as the runner takes one
    // user's requests (measured from after the last call, which took its time inside it).
    void update(const fs::path& installer, const fs::path& argument, uint64_t connection = 0) {
        if (asked_) std::this_thread::sleep_until(*asked_ + qvVPN::UpdateSlot::kRequesterSpacing);
        service->performUpdate(installer, argument, qvVPN::Requester{0, connection, {}});
        asked_ = std::chrono::steady_clock::now();
    }
    fs::path marker() const { return folder_ / "ran"; }
    fs::path staging() const { return folder_ / "staging"; }
    // Root's copy of its client's files while an attempt of root's is under way.
    fs::path received() const { return folder_ / "received" / "0"; }
    fs::path clientInstaller() const { return Layout::installer(updater_); }
    fs::path clientParameters() const { return Layout::parameterFile(updater_); }

    // The client checked (the API offers the genuine package) and unpacked it.
    void prepareClient() {
        qvUPTest::offerUpdate(standIn(), "3.14.0", genuine_);
        qvUPTest::prepareClientFolder(updater_, genuine_);
    }
    // The installer's marker, once the installer has written it; "" when it has not within a
    // minute.
    std::string waitForMarker() const { return qvTEST::waitForText(marker()); }
    // The request is refused: the update error, the reason logged, nothing run, nothing left
    // in staging or of the requester's copy.
    void expectRefused(const std::string& reason) {
        EXPECT_EQ(recorder->waitFor(1), Lines{kUpdateFailed});
        EXPECT_TRUE(log.contains("ERROR", "vpn", reason)) << "not refused for: " << reason << "\n" << logText(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_FALSE(fs::exists(received()));
    }

    qvAI::AppInfo info_{"qv0211", "Quenvar VPN", "3.13.41"};
    std::optional<std::chrono::steady_clock::time_point> asked_;
    fs::path folder_;
    fs::path updater_;
    std::string genuine_;
};

TEST_F(Update, TheVerifiedStagedInstallerRunsWithTheServicesOwnParameterFile) {
    prepareClient();
    update(clientInstaller(), clientParameters(), 7);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted for 7"});
    const std::string ran = waitForMarker();
    const fs::path stagedFolder = Layout::installerFolder(staging());
    EXPECT_NE(ran.find("installer genuine\narg " + Layout::parameterFile(staging()).string() + "\ncwd " +
                       stagedFolder.string() + "\nuid 0\n"),
              std::string::npos)
        << ran;
    // The service's own parameter file: its version, the staged package, its programs and named
    // paths, and of the client's file the monitor port alone. The client is named where the
    // build installs it, only when root alone can change it (see RestartLine).
    const fs::path programs = info_.path(qvAI::kApplicationContainerPath);
    const fs::path installed = qvVPN::UpdateStaging::installedClient();
    const bool named = qvFS::rootOnlyRefusal(installed, false, "the client").empty();
    std::string expected = "kInstallParameterOldVersion|3.13.41\nkInstallParameterUpdatePackage|" +
                           Layout::updateFolder(staging()).string() + "\n" +
                           (named ? "kInstallParameterRestartUIBinary|" + installed.string() + "\n" : "") +
                           "kInstallParameterServiceBinary|" + (programs / "QuenvarService").string() + "\n";
    for (const auto& entry : info_.paths()) expected += entry.first + "|" + entry.second.string() + "\n";
    expected += "kInstallParameterPortList|4242,\n";
    EXPECT_EQ(ran.substr(ran.find("kInstallParameterOldVersion")), expected);
    // The unpacked package stayed for the installer (it read its parameter file); once it has
    // exited, staging is removed, and the service says so; the copy of the client's files went
    // with the attempt.
    EXPECT_TRUE(log.waitFor("INFO", "vpn",
                            "VPNService: the installer launched from \"" + staging().string() +
                                "\" has exited with status 0; its staging folder is removed",
                            std::chrono::minutes(1)))
        << logText(log);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(received()));
    EXPECT_TRUE(log.contains("DEBUG", "vpn", "VPNService: Requesting Perform Update..."));
    const auto asked = standIn().requests("https");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/v2/update");
}

// The client's unpacked folder only says where its package lies: an installer replaced there
// after the unpacking never runs.
TEST_F(Update, AnInstallerReplacedInTheClientsFolderChangesNothing) {
    prepareClient();
    qvUPTest::writeFile(clientInstaller(), qvUPTest::installerScript(marker(), "replaced"));
    update(clientInstaller(), clientParameters());
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted"});
    EXPECT_EQ(waitForMarker().rfind("installer genuine\n", 0), 0u);
}

TEST_F(Update, PackagesTheServiceCannotVerifyRunNothing) {
    struct Case {
        const char* name;
        std::function<void()> change;  // after the client's check and unpacking
        std::string reason;
    };
    const Case cases[] = {
        {"a package of the offered size swapped after the check (the digest check)",
         [&] {
             const auto packages = qvUPTest::packagesOfOneSize(marker(), temp.path() / "monitor", "genuine", "swapped");
             qvUPTest::offerUpdate(standIn(), "3.14.0", packages.first);
             qvUPTest::prepareClientFolder(updater_, packages.second);
         },
         "the package's digest "},
        {"a package of another size than the offered one (the size check, before the copy)",
         [&] { qvUPTest::writeFile(Layout::packageZip(updater_), genuine_ + "trailing bytes"); },
         "bytes, not the offered update's " + std::to_string(genuine_.size())},
        {"the API offers no update any more", [&] { qvUPTest::offerNoUpdate(standIn()); }, "offers no update"},
        {"the API offers the running version", [&] { qvUPTest::offerUpdate(standIn(), "3.13.41", genuine_); },
         "not newer than 3.13.41"},
        {"the package is a link to the genuine one",
         [&] {
             const fs::path elsewhere = temp.write("elsewhere.zip", genuine_);
             fs::remove(Layout::packageZip(updater_));
             fs::create_symlink(elsewhere, Layout::packageZip(updater_));
         },
         "\"" + Layout::packageZip(updater_).string() + "\" cannot be reached as uid 0"},
        {"the package is gone", [&] { fs::remove(Layout::packageZip(updater_)); },
         "\"" + Layout::packageZip(updater_).string() + "\" cannot be reached as uid 0"},
        {"the offered package's files do not match its manifest",
         [&] {
             std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
             const std::string manifest = qvUPTest::manifestBytes(entries);
             entries[4].content[0] = 'X';
             entries.insert(entries.begin(), qvUPTest::ZipEntry{"update/Manifest", manifest, 0100644, false});
             const std::string broken = qvUPTest::zipBytes(entries, false);
             qvUPTest::offerUpdate(standIn(), "3.14.0", broken);
             qvUPTest::writeFile(Layout::packageZip(updater_), broken);
         },
         "does not unpack and verify"},
        {"the parameter file has no port list line",
         [&] {
             qvUP::VPN::MetafileWriter writer(clientParameters());
             writer.addField(Layout::kUpdatePackageKey).addField(Layout::updateFolder(updater_).string()).endLine();
             ASSERT_TRUE(writer.save());
         },
         "has no kInstallParameterPortList line"},
        {"the parameter file unpacks to more than its cap",
         [&] {
             qvUP::VPN::MetafileWriter writer(clientParameters());
             writer.addField(Layout::kUpdatePackageKey).addField(Layout::updateFolder(updater_).string()).endLine();
             writer.addField("filler").addField(std::string(2 * 1024 * 1024, 'a')).endLine();
             ASSERT_TRUE(writer.save());
         },
         "the parameter file does not read within"},
        {"the parameter file is no metafile", [&] { qvUPTest::writeFile(clientParameters(), "plain text"); },
         "the parameter file does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        log.clear();
        fs::remove(marker());  // what a case before ran
        prepareClient();
        c.change();
        update(clientInstaller(), clientParameters());
        expectRefused(c.reason);
    }
}

TEST_F(Update, InstallerPathsOfAnyOtherFormRunNothing) {
    prepareClient();
    const fs::path otherUpdater = temp.path() / "other";
    fs::create_directories(otherUpdater / "update" / "installer");
    struct Case {
        const char* name;
        fs::path installer;
        fs::path argument;
        std::string reason;
    };
    const std::string form = "has not the form <updater folder>/update/installer/QVUpdInstaller.exe";
    const Case cases[] = {
        {"another program in the installer folder", Layout::installerFolder(updater_) / "QVUpdMonitor.exe",
         clientParameters(), form},
        {"a folder not named updater", Layout::installer(otherUpdater), otherUpdater / "IPA", form},
        {"a path that climbs", updater_ / "update" / ".." / "update" / "installer" / "QVUpdInstaller.exe",
         clientParameters(), form},
        {"a relative path", fs::path("updater/update/installer/QVUpdInstaller.exe"), clientParameters(), ""},
        {"an argument elsewhere", clientInstaller(), temp.write("IPA", "x"), "the installer argument"},
        {"the argument of another updater folder", clientInstaller(), otherUpdater / "updater" / "IPA",
         "the installer argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        log.clear();
        update(c.installer, c.argument);
        expectRefused(c.reason);
    }
}

// Nothing of the client's path is looked at before its form is checked, and then only as the
// requester could: a folder that does not exist is refused as one it cannot reach.
TEST_F(Update, AnUpdaterFolderThatDoesNotExistIsLoggedAndAnswered) {
    update(updater_ / "update" / "installer" / "QVUpdInstaller.exe", clientParameters());
    expectRefused("\"" + updater_.string() + "\" cannot be reached as uid 0 (it is missing, not open to that user");
}

TEST_F(Update, AStagedInstallerThatCannotStartRaisesTheUpdateError) {
    std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
    entries[2].mode = 0100644;
    genuine_ = qvUPTest::zipBytes(entries);
    prepareClient();
    update(clientInstaller(), clientParameters());
    expectRefused("Unable to run Installer binary: \"" + Layout::installer(staging()).string() + "\"");
}

// The attempt runs on a thread of its own and returns at once; while one is under way (here
// waiting for the update API), another request of the same user is refused at once, to its own
// requester.
TEST_F(Update, OneAttemptAtATimeForEachUser) {
    prepareClient();
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    standIn().setReply("/v2/update", stall);
    standIn().clearRequests();
    update(clientInstaller(), clientParameters(), 1);
    ASSERT_TRUE(qvTEST::eventually([] { return !standIn().requests("https").empty() &&
                                               standIn().requests("https").back().path == "/v2/update"; },
                                   std::chrono::seconds(10), std::chrono::milliseconds(10)));
    EXPECT_TRUE(recorder->events().empty());
    update(clientInstaller(), clientParameters(), 2);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateError for 2:Update process Failed. Unable to start installer binary."});
    EXPECT_TRUE(log.contains("ERROR", "vpn", "an earlier update attempt of uid 0 is under way"));
    standIn().releaseStalled();
    EXPECT_EQ(recorder->waitFor(2).back(), "updateError for 1:Update process Failed. Unable to start installer binary.");
    // Over: the next request is taken.
    recorder->clear();
    qvUPTest::offerUpdate(standIn(), "3.14.0", genuine_);
    update(clientInstaller(), clientParameters(), 3);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted for 3"});
    EXPECT_EQ(waitForMarker().rfind("installer genuine\n", 0), 0u);
}


// A folder's tree as "<relative path>" (a folder) or "<relative path>=<text>" (a file), in order.
std::vector<std::string> treeOf(const fs::path& top) {
    std::vector<std::string> tree;
    for (fs::recursive_directory_iterator it(top), end; it != end; ++it) {
        const std::string relative = it->path().lexically_relative(top).string();
        tree.push_back(fs::is_directory(it->path()) ? relative
                                                    : relative + "=" + qvTEST::TempFolder::read(it->path()));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

// What an earlier run left in "received" (a run killed while its users' copies were made) goes
// when the service starts: every user's folder, and every link in the tree without what it names,
// wherever the link is listed (two links in one folder: one of them comes after another entry,
// whatever order the file system lists them in). Where the update folder is open to another user,
// who could swap a folder for a link while it is removed, it stays, with a warning.
TEST_F(Update, WhatAnEarlierRunLeftInReceivedGoesAtTheStart) {
    const fs::path outside = temp.path() / "outside";
    const fs::path received = folder_ / "received";
    struct Left {
        const char* path;    // below "received" ("" for "received" itself)
        const char* linkTo;  // a link to that folder of `outside`; nullptr: a file
    };
    const std::vector<Left> copies{{"0/update-package.zip", nullptr},
                                   {"1001/update-package.zip", nullptr},
                                   {"1001/link", "a"},
                                   {"1002/update-package.zip", nullptr}};
    struct Case {
        const char* name;
        mode_t updateFolderMode;
        std::vector<Left> left;
        int copies;  // the users' copies said to be removed; -1: it stays
    };
    const Case cases[] = {
        {"an update folder of root's alone", 0700, copies, 3},
        {"an update folder others may write in", 0777, copies, -1},
        {"a user's folder holding only a link", 0700, {{"1001/link", "a"}}, 1},
        {"a user's folder with two links among its files",
         0700,
         {{"1001/IPA", nullptr}, {"1001/a", "a"}, {"1001/update-package.zip", nullptr}, {"1001/b", "b"}},
         1},
        {"a link in place of a user's folder, alone", 0700, {{"1001", "a"}}, 1},
        {"links in place of users' folders beside a user's folder",
         0700,
         {{"0/update-package.zip", nullptr}, {"1001", "a"}, {"1002", "b"}},
         3},
        {"\"received\" itself a link", 0700, {{"", "a"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        fs::remove_all(received);
        fs::remove_all(outside);
        // What the links name: folders of files below folders, none of which the removal may touch.
        for (const char* target : {"a", "b"}) {
            qvUPTest::writeFile(outside / target / "kept", target);
            qvUPTest::writeFile(outside / target / "below" / "kept too", target);
        }
        const std::vector<std::string> named = treeOf(outside);
        fs::create_directories(received);
        for (const Left& left : c.left) {
            const fs::path path = *left.path == '\0' ? received : received / left.path;
            if (left.linkTo == nullptr) {
                qvUPTest::writeFile(path, "part of a package");
                continue;
            }
            fs::create_directories(path.parent_path());
            fs::remove(path);  // "received" itself, when it is the link
            fs::create_directory_symlink(outside / left.linkTo, path);
        }
        ASSERT_EQ(::chmod(folder_.c_str(), c.updateFolderMode), 0);
        qvVPN::UpdateStaging::clearReceived(folder_);
        ::chmod(folder_.c_str(), 0700);
        EXPECT_EQ(treeOf(outside), named) << "a link is not followed";
        boost::system::error_code error;
        EXPECT_EQ(fs::symlink_status(received, error).type() != fs::file_not_found, c.copies < 0);
        if (c.copies >= 0) {
            EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: removed what an earlier run left in \"" +
                                                        received.string() + "\" (users' update copies: " +
                                                        std::to_string(c.copies) + ")"))
                << logText(log);
        } else {
            EXPECT_TRUE(log.contains("WARN", "vpn", "stays there: the update folder")) << logText(log);
        }
    }
    fs::remove_all(received);
    log.clear();
    qvVPN::UpdateStaging::clearReceived(folder_);
    EXPECT_FALSE(log.contains("INFO", "vpn", "VPNService: removed what")) << "nothing to remove, nothing said";
}

// The staging itself, for root's own client: what the request carries decides the copy's
// deadline and the restart line.
class Staging : public Update {
protected:
    qvVPN::UpdateStaging::Request request() const {
        qvVPN::UpdateStaging::Request made;
        made.installer = clientInstaller();
        made.argument = clientParameters();
        made.updateFolder = folder_;
        made.version = "3.13.41";
        made.serviceBinary = "/opt/quenvar/bin/QuenvarService";
        return made;
    }
    // The staged parameter file's text ("" when nothing was staged).
    std::string staged(const qvVPN::UpdateStaging::Request& made, std::string& refusal) const {
        fs::path installer;
        fs::path argument;
        refusal = qvVPN::UpdateStaging::stage(made, installer, argument);
        if (!refusal.empty()) return "";
        std::string text;
        qvTEST::ChildProcess::run({"gzip", "-dc", argument.string()}, &text);
        return text;
    }
};

// A package whose reads are answered slowly, or never (a user's FUSE mount, here this
// program's), is given up at the copy's deadline: checked before every read, and a read that
// does not come back ends the copy too. Nothing is left in staging.
//
// The deadline counts from before the reader is forked, so on a busy machine the steps before
// the package's reading (the fork, the walk to the folder, the parameter file) may meet it
// first; that ends the copy as well, with that step's refusal. The case is then tried again
// with twice the deadline, until the deadline meets the package's reading under way.
TEST_F(Staging, TheCopyOfAPackageEndsAtItsDeadlineWhateverItsFileSystemDoes) {
    // A megabyte that does not compress: 256 reads of 4 KiB, 50 ms each, longer than the
    // longest deadline tried.
    constexpr std::size_t kReadBytes = 4096;
    constexpr int kFillerReads = 256;
    constexpr std::chrono::milliseconds kReadDelay{50};
    constexpr std::chrono::milliseconds kFirstDeadline{300};
    constexpr std::chrono::milliseconds kLongestDeadline{4800};
    static_assert(kLongestDeadline < kReadDelay * kFillerReads, "the whole package is never read within a deadline");
    std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
    std::string filler(kFillerReads * kReadBytes, '\0');
    uint32_t state = 12345;
    for (char& c : filler) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    entries.push_back({"update/filler.bin", filler, 0100644});
    const std::string large = qvUPTest::zipBytes(entries);
    const int wholeReads = static_cast<int>(large.size() / kReadBytes);
    qvUPTest::offerUpdate(standIn(), "3.14.0", large);
    qvUPTest::prepareClientFolder(updater_, large);  // for its parameter file
    const std::string parameters = qvTEST::TempFolder::read(clientParameters());
    fs::remove_all(updater_);
    fs::create_directories(updater_);
    const fs::path package = Layout::packageZip(updater_);
    // The refusals of the copy at a deadline: the reader's own, before a read of a file, and the
    // service's, which kills a reader that has not come back.
    const auto notCopied = [](const fs::path& file, std::chrono::milliseconds deadline) {
        return "\"" + file.string() + "\" was not copied within " + std::to_string(deadline.count()) + " milliseconds";
    };
    const auto killed = [&](std::chrono::milliseconds deadline) {
        return "the client's files in \"" + updater_.string() + "\" were not read within " +
               std::to_string(deadline.count()) + " milliseconds";
    };
    struct Case {
        const char* name;
        bool stalled;
    };
    const Case cases[] = {{"reads answered every 50 ms", false}, {"a read never answered", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::chrono::milliseconds deadline = kFirstDeadline;; deadline *= 2) {
            SCOPED_TRACE("a deadline of " + std::to_string(deadline.count()) + " ms");
            qvTEST::FuseFolder::File slow;
            slow.content = large;
            slow.readDelay = kReadDelay;
            slow.readLimit = kReadBytes;
            slow.stalled = c.stalled;
            qvTEST::FuseFolder::File ipa;
            ipa.content = parameters;
            qvTEST::FuseFolder mount(updater_, 0, 0, {{"update-package.zip", slow}, {"IPA", ipa}});
            QV_SKIP_IF_MISSING(mount.why());

            qvVPN::UpdateStaging::Request made = request();
            made.copyDeadline = deadline;
            std::string refusal;
            staged(made, refusal);
            const int reads = mount.reads("update-package.zip");
            EXPECT_LT(reads, wholeReads);
            EXPECT_FALSE(fs::exists(staging()));
            // The package's reading had begun: the reader found the deadline passed before one
            // of its reads, or a read did not come back and the service killed the reader.
            if (reads > 0) {
                EXPECT_EQ(refusal, c.stalled ? killed(deadline) : notCopied(package, deadline));
                break;
            }
            // The deadline passed before: at the parameter file, just before the package's first
            // read, or while the reader was on its way.
            EXPECT_TRUE(refusal == notCopied(clientParameters(), deadline) || refusal == notCopied(package, deadline) ||
                        refusal == killed(deadline))
                << refusal;
            ASSERT_LT(deadline, kLongestDeadline) << "the package's case never met its deadline";
        }
    }
}

// Once the service goes, the copy ends at once, even in a read that never comes back.
TEST_F(Staging, TheCopyEndsWhenTheServiceGoes) {
    prepareClient();
    const std::string parameters = qvTEST::TempFolder::read(clientParameters());
    fs::remove_all(updater_);
    fs::create_directories(updater_);
    qvTEST::FuseFolder::File stalled;
    stalled.size = genuine_.size();
    stalled.stalled = true;
    qvTEST::FuseFolder::File ipa;
    ipa.content = parameters;
    qvTEST::FuseFolder mount(updater_, 0, 0, {{"update-package.zip", stalled}, {"IPA", ipa}});
    QV_SKIP_IF_MISSING(mount.why());
    qvVPN::UpdateStaging::Request made = request();
    made.cancelled = [&] { return mount.reads("update-package.zip") > 0; };
    std::string refusal;
    staged(made, refusal);
    EXPECT_EQ(refusal, "the service is stopping");
    EXPECT_FALSE(fs::exists(staging()));
}

// The installer restarts the client the request names only when nobody but root can change that
// program or a folder above it; otherwise the line is left out, and a WARN says why.
TEST_F(Staging, TheRestartLineNamesOnlyAClientRootAloneCanChange) {
    const fs::path programs = folder_ / "prefix" / "bin";
    fs::create_directories(programs);
    ::chmod((folder_ / "prefix").c_str(), 0755);
    ::chmod(programs.c_str(), 0755);
    const fs::path client = programs / "QuenvarVPN";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string warning;  // empty: the line names the client
    };
    const Case cases[] = {
        {"root's own program", [&] { qvUPTest::writeFile(client, "#!/bin/sh\n"); ::chmod(client.c_str(), 0755); }, ""},
        {"a program its group may change", [&] { ::chmod(client.c_str(), 0775); },
         "the client \"" + client.string() + "\" is writable by its group or by others"},
        {"a program in a folder others may change",
         [&] {
             ::chmod(client.c_str(), 0755);
             ::chmod(programs.c_str(), 0777);
         },
         "\"" + programs.string() + "\", a folder above the client, is writable by its group or by others"},
        {"another user's program",
         [&] {
             ::chmod(programs.c_str(), 0755);
             ASSERT_EQ(::lchown(client.c_str(), 65534, 65534), 0);
         },
         "the client \"" + client.string() + "\" is not owned by root"},
        {"no program there", [&] { fs::remove(client); }, "the client \"" + client.string() + "\" cannot be examined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        prepareClient();
        c.make();
        qvVPN::UpdateStaging::Request made = request();
        made.restartClient = client;
        std::string refusal;
        const std::string text = staged(made, refusal);
        ASSERT_EQ(refusal, "");
        if (c.warning.empty()) {
            EXPECT_NE(text.find("kInstallParameterRestartUIBinary|" + client.string() + "\n"), std::string::npos) << text;
            EXPECT_FALSE(log.contains("WARN", "vpn", "restart")) << logText(log);
        } else {
            EXPECT_EQ(text.find("kInstallParameterRestartUIBinary"), std::string::npos) << text;
            EXPECT_TRUE(log.contains("WARN", "vpn", "VPNService: the installer is not told to restart the client: " +
                                                         c.warning))
                << logText(log);
        }
        EXPECT_NE(text.find("kInstallParameterServiceBinary|/opt/quenvar/bin/QuenvarService\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace qvVPNTest
