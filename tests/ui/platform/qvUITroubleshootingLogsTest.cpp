#include "qvUITroubleshootingLogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTTempFolder.h"
#include "qvUIArchiveEntries.h"

namespace {

namespace fs = boost::filesystem;
using qvUI::TroubleshootingLogs;
using qvUITest::readArchive;

std::string bytes(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

class TroubleshootingLogsTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
        facts->localData = temp.path() / "data";
        facts->commonData = temp.path() / "system";
        const qvAI::AppInfo info("qv0211", "Quenvar VPN", "3.13.41", facts);
        fs::create_directories(info.path(qvAI::kUserCachePath));
        where = TroubleshootingLogs::locations(info, facts);
    }
    TroubleshootingLogs::Locations where;
};

TEST_F(TroubleshootingLogsTest, TheLogsLiveWhereTheProgramsWriteThem) {
    EXPECT_EQ(where.clientLog, temp.path() / "data/com.quenvar.qv0211/Quenvar VPN.log");
    EXPECT_EQ(where.serviceLog, temp.path() / "system/QuenvarService/QuenvarService.log");
    EXPECT_EQ(where.archive(), temp.path() / "data/com.quenvar.qv0211/TroubleshootingLogs/LogFiles.zip");
}

TEST_F(TroubleshootingLogsTest, WithNoLogsTheFolderIsMadeAndOpenedAndNoArchiveIsLeft) {
    fs::create_directories(where.archiveFolder);
    temp.write("data/com.quenvar.qv0211/TroubleshootingLogs/LogFiles.zip", "an old archive");
    qvTEST::clearOpenedUrls();
    TroubleshootingLogs::collectAndOpenFolder(where);
    EXPECT_TRUE(fs::is_directory(where.archiveFolder));
    EXPECT_FALSE(fs::exists(where.archive()));
    EXPECT_EQ(qvTEST::openedUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(where.archiveFolder.string()))});
}

TEST_F(TroubleshootingLogsTest, OnlyTheClientLogGivesOneEntry) {
    temp.write("data/com.quenvar.qv0211/Quenvar VPN.log", "client line\n");
    TroubleshootingLogs::collect(where);
    const auto entries = readArchive(where.archive());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Quenvar VPN.log");
    EXPECT_EQ(entries[0].content, "client line\n");
    struct stat status {};
    ASSERT_EQ(::stat(where.archive().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(TroubleshootingLogsTest, BothLogsOfEverySizeKeepContentOrderMethodAndTimeAcrossTwoRuns) {
    for (const size_t size : {size_t{0}, TroubleshootingLogs::kBlockSize, size_t{10000}}) {
        SCOPED_TRACE(size);
        const std::string service = bytes(size), client = bytes(size / 2 + 1);
        temp.write("system/QuenvarService/QuenvarService.log", service);
        temp.write("data/com.quenvar.qv0211/Quenvar VPN.log", client);
        for (int run = 0; run < 2; ++run) TroubleshootingLogs::collect(where);
        const auto entries = readArchive(where.archive());
        ASSERT_EQ(entries.size(), 2u);  // the second run replaced the first archive
        EXPECT_EQ(entries[0].name, "QuenvarService.log");
        EXPECT_EQ(entries[0].content, service);
        EXPECT_EQ(entries[1].name, "Quenvar VPN.log");
        EXPECT_EQ(entries[1].content, client);
        for (const qvUITest::ArchiveEntry& entry : entries) {
            EXPECT_EQ(entry.method, 0u);
            const tm_unz t = entry.time;  // the DOS date of an all-zero time
            EXPECT_EQ(std::vector<unsigned>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
                      std::vector<unsigned>({1980, 0, 0, 0, 0, 0}));
        }
    }
}

TEST_F(TroubleshootingLogsTest, FailuresAreLoggedAndLeaveWhatWasWritten) {
    qvTEST::LogCapture log;
    const fs::path nowhere = temp.path() / "missing-folder" / "LogFiles.zip";
    TroubleshootingLogs::addToArchive(nowhere, "Quenvar VPN.log", where.clientLog);
    EXPECT_TRUE(log.contains("ERROR", "ui", "Error in creating/opening zip file \"" + nowhere.string() + "\" error code :-1"));

    fs::create_directories(where.archiveFolder);
    TroubleshootingLogs::addToArchive(where.archive(), "Quenvar VPN.log", where.clientLog);  // no such log
    EXPECT_TRUE(log.contains("ERROR", "ui", "Error in opening %s for reading" + where.clientLog.string()));
    const auto entries = readArchive(where.archive());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "");
}

TEST_F(TroubleshootingLogsTest, AnOldArchiveThatCannotBeDeletedIsLogged) {
    fs::create_directories(where.archive() / "in-the-way");  // a non-empty folder of the archive's name
    qvTEST::LogCapture log;
    TroubleshootingLogs::collect(where);
    EXPECT_TRUE(log.contains("ERROR", "ui", "Cannot delete the old archive \"" + where.archive().string() + "\""));
}

}  // namespace
