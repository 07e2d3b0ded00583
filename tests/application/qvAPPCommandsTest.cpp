// The application's command set: the saved-state commands' documents, reading any command
// type, performing save and restore in the service, and a save then a restore between a
// message client and a message server on the service's loopback port 50505.
#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "qvACCAccountFile.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPSaveStateCommand.h"
#include "qvAPPSavedStateNotification.h"
#include "qvAPPServiceLink.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageClientResponder.h"
#include "qvIPCMessageServer.h"
#include "qvTESTIoThread.h"
#include "qvTESTEnvironment.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"

namespace {

namespace fs = boost::filesystem;
using qvACC::VPN::Account;
using qvACC::VPN::AccountsContainer;

// Writes a command through qvAPP::writeCommand; the goldens and every comparison below use this
// text form.
std::string documentOf(const qvIPC::Command& command) { return qvIPC::serializeToString(&qvAPP::writeCommand, command); }

// Returns null when the text cannot be read, since a failed readCommand leaves the pointer empty;
// the boolean result is not used.
std::shared_ptr<qvIPC::Command> commandOf(const std::string& text) {
    std::shared_ptr<qvIPC::Command> command;
    qvAPP::readCommand(command, text);
    return command;
}

// Builds a complete account: device ID "device-" plus the subscriber id, the given token and
// device password, and region "de".
std::shared_ptr<Account> account(const std::string& id, const std::string& token, const std::string& devicePassword) {
    auto a = std::make_shared<Account>();
    a->setSubscriberID(qvACC::SubscriberID(id));
    a->setAPIToken(qvACC::APIToken(token));
    a->setDevice(qvACC::Device(qvACC::DeviceID("device-" + id), qvACC::Password(devicePassword)));
    a->setRegionCountryCode(qvACC::RegionCountryCode("de"));
    return a;
}

// Two accounts; 1002 signed in last. Tokens and device passwords are the secrets.
AccountsContainer twoAccounts() {
    AccountsContainer accounts;
    // Both accounts stay in the container. The second call makes 1002 the latest, and
    // expectSameAccounts looks up both ids.
    accounts.setLatestLoggedIn(account("1001", "token-one-secret", "devpw-one-secret"));
    accounts.setLatestLoggedIn(account("1002", "token-two-secret", "devpw-two-secret"));
    return accounts;
}

// Compares the latest account, each of the two accounts by subscriber id, and finally the two
// containers as written in a save-state document.
void expectSameAccounts(const AccountsContainer& actual, const AccountsContainer& expected) {
    EXPECT_EQ(*actual.latestLoggedIn(), *expected.latestLoggedIn());
    for (const char* id : {"1001", "1002"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(*actual.accountFor(qvACC::SubscriberID(id)), *expected.accountFor(qvACC::SubscriberID(id)));
    }
    EXPECT_EQ(documentOf(qvAPP::SaveStateCommand(actual)), documentOf(qvAPP::SaveStateCommand(expected)));
}

// Keeps each text handed to send or broadcast, so a test sees an answer whichever way a command
// replies.
class RecordingResponder : public qvIPC::Responder {
public:
    // Handing over writeCommand makes the answers come out in the same form documentOf writes, so
    // a reply can be compared with a golden document.
    RecordingResponder() : Responder(&qvAPP::writeCommand) {}
    void send(const std::string& text) override { sent.push_back(text); }
    void broadcast(const std::string& text) override { sent.push_back(text); }
    std::vector<std::string> sent;
};

// One account: token "t", device "d"/"p", subscriber 1001, region de.
const char* const kOneAccountBody =
    "\"\" 1\n\"\" 1001\n"
    "sub\n{\n"
    "sub\n{\nsub\n{\n\"\" t\n}\n}\n"
    "sub\n{\nsub\n{\nsub\n{\n\"\" d\n}\n}\nsub\n{\nsub\n{\n\"\" p\n}\n}\n}\n"
    "sub\n{\nsub\n{\n\"\" 1001\n}\n}\n"
    "sub\n{\nsub\n{\n\"\" de\n}\n}\n"
    "}\n";

// Builds the account that kOneAccountBody spells out.
TEST(SavedStateDocuments, EachCommandWritesItsGoldenDocument) {
    AccountsContainer one;
    auto a = std::make_shared<Account>();
    a->setSubscriberID(qvACC::SubscriberID("1001"));
    a->setAPIToken(qvACC::APIToken("t"));
    a->setDevice(qvACC::Device(qvACC::DeviceID("d"), qvACC::Password("p")));
    a->setRegionCountryCode(qvACC::RegionCountryCode("de"));
    one.setLatestLoggedIn(a);
    // The shared tail of the save-state and restored-state documents. It opens two "sub" blocks,
    // adds the balanced account body, then closes both blocks and the message's own brace.
    const std::string accountsNode = std::string("sub\n{\nsub\n{\n") + kOneAccountBody + "}\n}\n}\n";
    struct Case {
        const char* name;
        std::string document;
        std::string golden;
    };
    // Each golden starts with the "msg" line naming the command type. Even with no accounts, the
    // restored-state node still writes a count of 0 and an empty value.
    const Case cases[] = {
        {"restore state", documentOf(qvAPP::RestoreStateCommand()),
         "msg com.quenvar.application.command.restore_state\n{\n\"\" 1\nsub \"\"\n}\n"},
        {"restored state", documentOf(qvAPP::RestoredStateNotification(one)),
         "msg com.quenvar.application.command.restored_state_notification\n{\n\"\" 1\n" + accountsNode},
        {"restored state without accounts: the node still holds the count",
         documentOf(qvAPP::RestoredStateNotification()),
         "msg com.quenvar.application.command.restored_state_notification\n{\n\"\" 1\n"
         "sub\n{\nsub\n{\n\"\" 0\n\"\" \"\"\n}\n}\n}\n"},
        {"save state", documentOf(qvAPP::SaveStateCommand(one)),
         "msg com.quenvar.application.command.save_state\n{\n\"\" 1\n" + accountsNode},
        {"saved", documentOf(qvAPP::SavedStateNotification(true)),
         "msg com.quenvar.application.command.saved_state_notification\n{\n\"\" 1\nsub\n{\n\"\" 1\n}\n}\n"},
        {"not saved", documentOf(qvAPP::SavedStateNotification(false)),
         "msg com.quenvar.application.command.saved_state_notification\n{\n\"\" 1\nsub\n{\n\"\" 0\n}\n}\n"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the report, since the loop shares one assertion for all cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.document, c.golden);
    }
}

// Every command type of the VPN program and of the application must read back as exactly its own
// class. After that, a two-account save state and a false saved flag must read back unchanged.
TEST(SavedStateDocuments, ReadCommandKnowsEveryCommandTypeOfBothPrograms) {
    qvVPN::StartCommand start;
    start.setCredentials({"u", "p"});
    const std::vector<std::pair<std::string, const std::type_info*>> cases = {
        {documentOf(qvVPN::ConnectionStateNotificationCommand(2)), &typeid(qvVPN::ConnectionStateNotificationCommand)},
        {documentOf(qvVPN::StartedNotificationCommand()), &typeid(qvVPN::StartedNotificationCommand)},
        {documentOf(start), &typeid(qvVPN::StartCommand)},
        {documentOf(qvVPN::StopCommand()), &typeid(qvVPN::StopCommand)},
        {documentOf(qvVPN::CancelCommand()), &typeid(qvVPN::CancelCommand)},
        {documentOf(qvVPN::PerformUpdateCommand()), &typeid(qvVPN::PerformUpdateCommand)},
        {documentOf(qvAPP::RestoreStateCommand()), &typeid(qvAPP::RestoreStateCommand)},
        {documentOf(qvAPP::RestoredStateNotification()), &typeid(qvAPP::RestoredStateNotification)},
        {documentOf(qvAPP::SaveStateCommand(AccountsContainer())), &typeid(qvAPP::SaveStateCommand)},
        {documentOf(qvAPP::SavedStateNotification(false)), &typeid(qvAPP::SavedStateNotification)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second->name());
        std::shared_ptr<qvIPC::Command> command;
        ASSERT_TRUE(qvAPP::readCommand(command, c.first));
        ASSERT_NE(command, nullptr);
        // Taking a reference to a polymorphic object makes typeid report its dynamic class, not
        // the static type of the shared_ptr.
        const qvIPC::Command& object = *command;
        EXPECT_EQ(typeid(object), *c.second);
    }

    // Goes from container to text and back to a command, then compares it with a freshly built
    // container.
    const auto save = std::dynamic_pointer_cast<qvAPP::SaveStateCommand>(commandOf(documentOf(qvAPP::SaveStateCommand(twoAccounts()))));
    ASSERT_NE(save, nullptr);
    expectSameAccounts(save->accounts(), twoAccounts());
    const auto saved = std::dynamic_pointer_cast<qvAPP::SavedStateNotification>(commandOf(documentOf(qvAPP::SavedStateNotification(false))));
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->saved());
}

// A message that fails part-way has already been made (and announced) by the reader: it must
// not come out.
TEST(SavedStateDocuments, AFailedReadHandsOutNoCommand) {
    const std::string save = documentOf(qvAPP::SaveStateCommand(twoAccounts()));
    const std::string stop = documentOf(qvVPN::StopCommand());
    std::string badCount = save;
    // Replaces the account count 2 under the accounts node with "x".
    badCount.replace(badCount.find("sub\n{\nsub\n{\n\"\" 2\n"), 16, "sub\n{\nsub\n{\n\"\" x\n");
    std::string reservedId = stop;
    // Changes the first "\"\" 1" value of the stop document to 0, which the case calls a reserved
    // reference id.
    reservedId.replace(reservedId.find("\"\" 1\n"), 5, "\"\" 0\n");
    struct Case {
        const char* name;
        std::string text;
    };
    // The cases cover a bad count, three accounts announced when only two are sent, a reserved id,
    // and a good message followed by a broken one. The last case shows that a message read well
    // earlier does not rescue the text.
    const Case cases[] = {
        {"account count not a number", badCount},
        {"more accounts announced than sent", std::string(save).replace(save.find("\"\" 2\n"), 5, "\"\" 3\n")},
        {"reserved reference id", reservedId},
        {"a good command, then a broken message", stop + "msg com.quenvar.vpn.command.Stop\n{\n"},
        {"an unknown type", "msg com.quenvar.application.command.delete_everything\n{\n\"\" 1\nsub \"\"\n}\n"},
        {"not a document", "{{{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts out non-null, so the null check proves a failed read clears it rather
        // than just leaving it untouched.
        std::shared_ptr<qvIPC::Command> command = std::make_shared<qvVPN::StopCommand>();
        EXPECT_FALSE(qvAPP::readCommand(command, c.text));
        EXPECT_EQ(command, nullptr);
    }
}

// A service-side program: its identity names the account file under a temporary folder; the
// start-up object is listed for the notifications, as both programs list it.
class SavedState : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        // The fake system facts put the program, desktop, local data and common data under the
        // temporary folder. No test touches real system locations.
        auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
        facts->program = temp.path() / "prefix" / "bin" / "QuenvarService";
        facts->desktop = temp.path() / "Desktop";
        facts->localData = temp.path() / "data";
        facts->commonData = temp.path() / "common";
        // A plain file appender: log4cxx 1.0's rolling appender frees its policy with the wrong
        // size, which AddressSanitizer reports when the configuration is reset.
        temp.write("Desktop/qvvpn.logconfig.txt",
                   "log4j.rootLogger=ALL, f\n"
                   "log4j.appender.f=org.apache.log4j.FileAppender\n"
                   "log4j.appender.f.File=" + (temp.path() / "service.log").string() + "\n"
                   "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
                   "log4j.appender.f.layout.ConversionPattern=%p %c - %m%n\n");
        info = std::make_unique<qvAI::AppInfo>("qv0211", "QuenvarService", "3.13.41", facts);
        application = std::make_unique<qvAPP::VPN::Application>(*info, temp.path() / "logs");
        // The account file goes under common/QuenvarService, and the service's folder is created
        // just below.
        accountFile = temp.path() / "common" / "QuenvarService" / "account_info.qv";
        fs::create_directories(accountFile.parent_path());  // the service prepares its folder at start-up
        info->setPath(qvAI::kAccountSettingsPath, accountFile);
        // Both application signals go into events. The restored slot stores a copy of the
        // container first, so it is set by the time "restored" is logged.
        application->stateSaved.connect([this](bool saved) { events.add(saved ? "saved" : "not saved"); });
        application->stateRestored.connect([this](const AccountsContainer& accounts) {
            restored = std::make_unique<AccountsContainer>(accounts);
            events.add("restored");
        });
        log = std::make_unique<qvTEST::LogCapture>();  // after the start-up object configured logging
    }
    // Drops the log capture, then the application, then the process-wide AppInfo instance while
    // `info` still exists. Resetting log4cxx last means the next test starts without this test's
    // file appender.
    void TearDown() override {
        log.reset();
        application.reset();
        qvAI::AppInfo::setInstance(nullptr);
        log4cxx::LogManager::resetConfiguration();
    }
    // The answer of the service to one request, performed as the service performs it.
    std::string answer(const qvIPC::Command& request) {
        // The request goes through text and readCommand, as if it came over the wire. Exactly one
        // answer is expected; with none, an empty string makes the caller's comparison fail
        // instead of indexing an empty list.
        RecordingResponder responder;
        commandOf(documentOf(request))->doPerform(responder);
        EXPECT_EQ(responder.sent.size(), 1u);
        return responder.sent.empty() ? std::string() : responder.sent[0];
    }
    // The client's side: performs a notification with the start-up object listed.
    void perform(const std::string& notification) {
        RecordingResponder responder;
        // Listing the application is what lets a notification reach its stateSaved and
        // stateRestored signals. A notification must send nothing back.
        responder.addService(*application);
        std::shared_ptr<qvIPC::Command> command = commandOf(notification);
        ASSERT_NE(command, nullptr);
        command->doPerform(responder);
        EXPECT_TRUE(responder.sent.empty());
    }
    void expectNoSecretLogged() {
        for (const char* secret : {"token-one-secret", "token-two-secret", "devpw-one-secret", "devpw-two-secret"}) {
            EXPECT_FALSE(log->anyMessageContains(secret)) << secret;
        }
    }

    std::unique_ptr<qvAI::AppInfo> info;
    std::unique_ptr<qvAPP::VPN::Application> application;
    std::unique_ptr<qvTEST::LogCapture> log;
    fs::path accountFile;
    qvTEST::EventLog events;
    std::unique_ptr<AccountsContainer> restored;
};

TEST_F(SavedState, RestoreWithoutAFileAnswersAnEmptyList) {
    // With no account file, the answer is the empty restored-state notification, and the client
    // side fires restored with an empty container.
    const std::string reply = answer(qvAPP::RestoreStateCommand());
    EXPECT_EQ(reply, documentOf(qvAPP::RestoredStateNotification()));
    EXPECT_TRUE(log->contains("INFO", "application", "Performing restore state command"));
    perform(reply);
    EXPECT_EQ(events.all(), std::vector<std::string>{"restored"});
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(documentOf(qvAPP::SaveStateCommand(*restored)), documentOf(qvAPP::SaveStateCommand(AccountsContainer())));
}

TEST_F(SavedState, RestoreOfAFileUnderAnotherPassphraseAnswersAnEmptyList) {
    // The service cannot read a file saved under another passphrase. It answers with an empty list
    // and writes neither tokens nor device passwords to the log.
    ASSERT_TRUE(qvACC::save(twoAccounts(), accountFile.string(), "another passphrase"));
    EXPECT_EQ(answer(qvAPP::RestoreStateCommand()), documentOf(qvAPP::RestoredStateNotification()));
    expectNoSecretLogged();
}

TEST_F(SavedState, SaveThatCannotWriteAnswersNotSavedAndTheClientStillHears) {
    // A regular file sits where the account file's folder should be, so the write must fail. The
    // service answers "not saved", and performing that answer still tells the client.
    const fs::path blocker = temp.write("blocker", "a file where the service's folder should be");
    info->setPath(qvAI::kAccountSettingsPath, blocker / "account_info.qv");
    const std::string reply = answer(qvAPP::SaveStateCommand(twoAccounts()));
    EXPECT_EQ(reply, documentOf(qvAPP::SavedStateNotification(false)));
    perform(reply);
    EXPECT_EQ(events.all(), std::vector<std::string>{"not saved"});
    expectNoSecretLogged();
}

TEST_F(SavedState, WithoutAnAccountFilePathNothingIsReadOrWritten) {
    // With an empty path, save answers false and restore answers an empty list.
    info->setPath(qvAI::kAccountSettingsPath, "");
    EXPECT_EQ(answer(qvAPP::SaveStateCommand(twoAccounts())), documentOf(qvAPP::SavedStateNotification(false)));
    EXPECT_EQ(answer(qvAPP::RestoreStateCommand()), documentOf(qvAPP::RestoredStateNotification()));
}

TEST_F(SavedState, NotificationsWithoutTheStartUpObjectListedDoNothing) {
    // With no application listed on the responder, both notifications arrive without anything
    // listening, so no event may fire.
    RecordingResponder bare;
    qvAPP::SavedStateNotification(true).doPerform(bare);
    qvAPP::RestoredStateNotification(twoAccounts()).doPerform(bare);
    EXPECT_TRUE(events.all().empty());
}

// The whole road: the service listens on its port, the client connects to it, saves, then
// restores; each program performs what it receives as the programs do.
TEST_F(SavedState, SaveThenRestoreBetweenClientAndServiceOnTheServicePort) {
    // Skips the test unless a private network and root are available.
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_REQUIRE_ROOT();  // the client talks only to a port owned by the service user, root

    qvTEST::IoThread serviceIo;
    qvIPC::MessageServer server(serviceIo.io());
    // The service reads each message, quietly drops unreadable ones, and answers through a
    // responder bound to the sender's id. The same application object is listed on both sides, so
    // its signals fire for the client's notifications.
    server.messageReceived().connect([&](unsigned int id, const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        if (!qvAPP::readCommand(command, text) || !command) return;
        qvIPC::MessageServerResponder responder(server, id, &qvAPP::writeCommand);
        responder.addService(*application);
        command->doPerform(responder);
    });
    bool listening = false;
    // Listening has to start on the service's own io thread. runOnIo returns only after the job
    // has run, which is why `listening` can be checked straight away.
    serviceIo.runOnIo([&] { listening = qvAPP::listenForClients(server); });
    ASSERT_TRUE(listening);

    qvTEST::IoThread clientIo;
    qvIPC::MessageClient client(clientIo.io());
    client.connected().connect([this] { events.add("connected"); });
    client.messageReceived().connect([&](const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        if (!qvAPP::readCommand(command, text) || !command) return;
        qvIPC::MessageClientResponder responder(client, &qvAPP::writeCommand);
        responder.addService(*application);
        command->doPerform(responder);
    });
    qvAPP::connectToService(client);
    // Waits for the connection before sending, so the save cannot go out before the client is
    // connected.
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});

    // The service writes the file and answers with a saved notification. The client performs that
    // answer, and the event log gets "saved".
    client.send(documentOf(qvAPP::SaveStateCommand(twoAccounts())));
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"connected", "saved"}));
    struct stat st{};
    ASSERT_EQ(::stat(accountFile.c_str(), &st), 0);
    // Only the owner may read or write the account file, which holds the tokens and device
    // passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    client.send(documentOf(qvAPP::RestoreStateCommand()));
    EXPECT_EQ(events.waitFor(3), (std::vector<std::string>{"connected", "saved", "restored"}));
    // An empty job on the client thread. Once it has run, the handler that performed the restored
    // notification has returned, so reading `restored` does not race it.
    clientIo.runOnIo([] {});
    ASSERT_NE(restored, nullptr);
    expectSameAccounts(*restored, twoAccounts());
    expectNoSecretLogged();
    server.stop();
}

}  // namespace
