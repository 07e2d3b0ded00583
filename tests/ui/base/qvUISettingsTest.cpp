// qvUI::Settings: defaults of an empty store, round trips, the locale rule and "affiliate.id".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>

#include "qvAIAppInfo.h"
#include "qvCORSettings.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTTempFolder.h"
#include "qvUISettings.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Each test starts from an empty store, so values written by one test cannot decide another.
    void SetUp() override { qvUI::Settings().clear(); }
};

struct KeyCase {
    const char* group;
    const char* key;
    bool defaultValue;
};

TEST_F(SettingsTest, EmptyStoreReadsTheDefaultsOfTheKeyTable) {
    const KeyCase cases[] = {
        {"VPN", "enabled", true},
        {"wifiSecurity", "enableProtection", false},
        {"wifiSecurity", "disableNotifications", false},
        {"wifiSecurity", "showedWifiSecurityScreenAlready", false},
    };
    qvUI::Settings settings;
    EXPECT_TRUE(settings.isVPNEnabled());
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        // A key missing from the store reads as the default passed in.
        EXPECT_EQ(settings.boolValue(c.group, c.key, c.defaultValue), c.defaultValue);
    }
}

TEST_F(SettingsTest, WrittenValuesAreReadBackUnderTheirGroupAndTheObjectRestsAtTheTop) {
    {
        qvUI::Settings settings;
        settings.setVPNEnabled(false);
        settings.setBoolValue("wifiSecurity", "enableProtection", true);
        // After the setters, the object is back at the top group. A later plain value() then reads
        // full paths like the one below.
        EXPECT_TRUE(settings.group().isEmpty());
        // The VPN flag lives under the key "VPN/enabled".
        EXPECT_EQ(settings.value("VPN/enabled").toBool(), false);
    }
    // A fresh object, made after the first is gone, reads the same store back.
    qvUI::Settings again;
    EXPECT_FALSE(again.isVPNEnabled());
    EXPECT_TRUE(again.boolValue("wifiSecurity", "enableProtection", false));
    EXPECT_FALSE(again.boolValue("wifiSecurity", "disableNotifications", false));
    EXPECT_TRUE(again.group().isEmpty());
    // The store is chosen by these organisation and application names.
    EXPECT_EQ(again.organizationName(), "quenvar");
    EXPECT_EQ(again.applicationName(), "QuenvarVPN");
}

// The system locale is read once per process, so each case runs in a child: this program
// again, with the locale environment of the case, running only the probe below.
std::string localeInChild(const QString& qvLocale, const QString& systemLocale) {
    // Inherited QV_LOCALE and LANGUAGE are removed so they cannot decide the case. LC_ALL then
    // sets the system locale the child sees.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QV_LOCALE");
    environment.remove("LANGUAGE");
    if (!qvLocale.isNull()) environment.insert("QV_LOCALE", qvLocale);
    environment.insert("LC_ALL", systemLocale);
    QProcess child;
    child.setProcessEnvironment(environment);
    // The child is this same test program, filtered to the disabled probe alone.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsLocaleProbe.*"});
    if (!child.waitForFinished(30000)) return "<child did not finish>";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const int start = out.indexOf("LOCALE=[");
    if (start < 0) return "<no probe output>";
    const int end = out.indexOf("]", start);
    // 8 is the length of "LOCALE=[". For output "LOCALE=[fr]" the text between the brackets, "fr",
    // is returned.
    return out.mid(start + 8, end - start - 8).toStdString();
}

// Disabled: runs only as the child of the test below.
TEST(SettingsLocaleProbe, DISABLED_PrintsTheLocale) {
    // The brackets let an empty locale be read back as "" rather than as missing output.
    std::printf("LOCALE=[%s]\n", qvUI::Settings().locale().c_str());
}

// A set QV_LOCALE is taken as it is, even empty. Otherwise a system locale such as "pt_BR.UTF-8"
// gives "pt", and "C" gives "".
TEST(SettingsLocale, QvLocaleWinsElseTheSystemLocaleLosesItsTerritory) {
    struct Case {
        const char* name;
        QString qvLocale;  // null: unset
        QString system;
        std::string expected;
    } cases[] = {
        {"QV_LOCALE beats an English system", "de", "en_US.UTF-8", "de"},
        {"QV_LOCALE set but empty", "", "fr_FR.UTF-8", ""},
        {"French system", QString(), "fr_FR.UTF-8", "fr"},
        {"Brazilian Portuguese system", QString(), "pt_BR.UTF-8", "pt"},
        {"C locale is three characters or fewer", QString(), "C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localeInChild(c.qvLocale, c.system), c.expected);
    }
}

class AffiliateIdTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        // Made once per process and never deleted. The no-op deleter keeps the shared_ptr from
        // owning facts, so the instance stays valid across tests.
        static auto* facts = new qvTEST::FakeSystemFacts;
        static auto* info = new qvAI::AppInfo("com.quenvar.vpn", "QuenvarVPN", "3.13.41",
                                              std::shared_ptr<const qvAI::SystemFacts>(facts, [](auto*) {}));
        qvAI::AppInfo::setInstance(info);
        // Each test points the resource path at its own temporary folder, where affiliate.id is
        // looked for.
        info->setPath(qvAI::kApplicationResourcePath, temp.path());
    }
};

TEST_F(AffiliateIdTest, FirstWhiteSpaceDelimitedWordOfTheFileReadAnewEachCall) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        std::string expected;
    } cases[] = {
        {"leading blanks and a line end", "  abc123\n", "abc123"},
        {"two words", "abc 123", "abc"},
        {"tabs and line ends first", "\t\n\r\n xyz\tmore\n", "xyz"},
        {"empty file", "", ""},
        {"only white space", " \n\t", ""},
        {"no file", nullptr, ""},
    };
    // One object serves every case while the file changes between calls, so a cached id would fail
    // the later cases.
    qvUI::Settings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed first, so the "no file" case finds none.
        boost::filesystem::remove(temp.path() / "affiliate.id");
        if (c.content != nullptr) temp.write("affiliate.id", c.content);
        EXPECT_EQ(settings.affiliateId(), c.expected);
    }
}

TEST_F(AffiliateIdTest, AFolderInPlaceOfTheFileGivesAnEmptyId) {
    // A directory with the file's name exists but cannot be read as the id.
    boost::filesystem::create_directory(temp.path() / "affiliate.id");
    EXPECT_EQ(qvUI::Settings().affiliateId(), "");
}

}  // namespace

namespace {

// An unconfigured client reaches none of the product's own hosts; outside services keep their
// real hosts; the Facebook application id has its 15 digits.
TEST(ClientSiteSettings, ProductHostsAreReservedNamesUntilConfigured) {
    using qvCOR::Setting;
    // Each product host and address defaults to a name under ".invalid", a top-level name reserved
    // never to resolve.
    for (Setting own : {Setting::AccountsSiteHost, Setting::AccountsSiteStagingHost, Setting::AccountsSiteDevelopmentHost,
                        Setting::ApiDevelopmentHost, Setting::PublicSiteHost, Setting::MakerSiteHost,
                        Setting::SupportSiteHost, Setting::SupportEmailAddress, Setting::MakerFacebookPage}) {
        const std::string value = qvCOR::settingInfo(own).defaultValue;
        // ".invalid" is eight characters. On failure the setting's variable name is printed.
        EXPECT_EQ(value.substr(value.size() - 8), ".invalid") << qvCOR::settingInfo(own).variable;
    }
    EXPECT_EQ(qvCOR::setting(Setting::FacebookGraphHost), "graph.facebook.com");
    const std::string appId = qvCOR::setting(Setting::FacebookApplicationId);
    EXPECT_EQ(appId.size(), 15u);
    // npos from find_first_not_of means every character is a digit.
    EXPECT_EQ(appId.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
