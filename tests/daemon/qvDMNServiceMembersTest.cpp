// The real QuenvarService among many members of its group, as a local attacker among them would
// try it: whatever the other members hold or send (7 holding 4 idle connections each, 14
// holding one each, 24 sending requests), a member that holds no connection is answered every
// time it asks, and so is root; a member's client closed and opened again at once is answered
// while others hold every further connection; and a member refused a hundred times because
// other members' connections took every further connection spends none of its lines in the log
// by that, so its Start, with the members' lines at their budget's limit, logs its "Launching
// process:" line (real OpenVPN on the rig); and a member's one-shot request, sent with the
// client's end while outside accounts churn connections, is answered. Members act through
// setpriv (qvDMNClientConnections, qvDMNLogFlood), as they would; the quiet member's and root's
// clients are made of the client's own parts, their connections their own; the program runs in
// a network namespace of its own, the rig's client host.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPSaveStateCommand.h"
#include "qvAPPSavedStateNotification.h"
#include "qvAPPVPNApplication.h"
#include "qvDMNTestService.h"
#include "qvIPCClientShares.h"
#include "qvIPCResponder.h"
#include "qvTESTSockets.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNUpdateSlot.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvDMNTest::floodCount;
using qvDMNTest::InstalledService;
using qvTEST::OpenVPNRig;
using Shares = qvIPC::ClientShares;

// The most members a pattern needs, and the quiet member's round trips under each pattern.
constexpr std::size_t kMembers = 24;
constexpr int kQuietTries = 5;
// Members holding their most take every further connection.
constexpr std::size_t kHolders = Shares::kFurtherClients / (Shares::kClientsPerUser - 1);
// A flood's bounds (it is ended once the quiet member's tries are over).
constexpr long kMostWork = 100000000;
constexpr int kFloodSeconds = 300;

class ServiceMembers : public qvDMNTest::MembersTest {
protected:
    void SetUp() override {
        MembersTest::SetUp();
        if (IsSkipped()) return;
        QV_SKIP_IF_MISSING(OpenVPNRig::missing());
        clientsProgram = programForUsers("tests/bin/qvDMNClientConnections");
        flooder = programForUsers("tests/bin/qvDMNLogFlood");
        for (std::size_t i = 0; i < kMembers; ++i) {
            others.push_back(std::make_unique<qvTEST::SystemUser>(member, "m" + std::to_string(i)));
            ASSERT_TRUE(others.back()->made()) << others.back()->why();
        }
        ASSERT_TRUE(rig.start()) << rig.error();
    }

    // Members 0..count-1 each holding `connections` idle connections, until the vector goes;
    // one after another, each once it has tried all of its own.
    std::vector<std::unique_ptr<qvDMNTest::UserClients>> hold(std::size_t count, int connections) {
        std::vector<std::unique_ptr<qvDMNTest::UserClients>> held;
        for (std::size_t i = 0; i < count; ++i) {
            held.push_back(std::make_unique<qvDMNTest::UserClients>(
                others[i]->command({clientsProgram.string(), std::to_string(connections)}),
                temp.path() / ("held-" + std::to_string(i) + ".out")));
            held.back()->served();
        }
        return held;
    }
    // Members first..first+count-1 each sending requests (qvDMNLogFlood requests), until they
    // are ended.
    void flood(std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i) {
            const std::vector<std::string> command = {flooder.string(), "requests", std::to_string(kMostWork),
                                                      std::to_string(kFloodSeconds)};
            floods.push_back(std::make_unique<qvTEST::ChildProcess>());
            ASSERT_TRUE(floods.back()->start(others[i]->command(command), floodOutput(floods.size() - 1).string()));
        }
    }
    fs::path floodOutput(std::size_t i) const { return temp.path() / ("flood-" + std::to_string(i) + ".out"); }
    // Ends the floods; every request sent on a connection the service served was answered.
    void endFloods() {
        for (std::size_t i = 0; i < floods.size(); ++i) {
            floods[i]->signal(SIGTERM);
            EXPECT_TRUE(floods[i]->wait(120s));
            const std::string done = qvTEST::TempFolder::read(floodOutput(i));
            EXPECT_GT(floodCount(done, "answered"), 0u) << done;
            EXPECT_EQ(floodCount(done, "requests"), floodCount(done, "answered") + floodCount(done, "refused")) << done;
        }
        floods.clear();
    }
    // Waits until every flood started has had its first request answered (the flood says so:
    // the service's log is no witness, as members beyond the seats of the log's budget draw on one
    // pool).
    bool floodsAnswering() const {
        return qvTEST::eventually([&] {
            for (std::size_t i = 0; i < floods.size(); ++i) {
                if (qvTEST::TempFolder::read(floodOutput(i)).find("answering\n") == std::string::npos) return false;
            }
            return true;
        }, 60s, 50ms);
    }
    // Whether the floods are under way: each was answered, and together they spend the members'
    // pool of lines within a second.
    bool floodsUnderWay(const InstalledService& service) const {
        return floodsAnswering() &&
               qvTEST::eventually(
                   [&] { return qvDMNTest::occurrences(service.log(), "Refusing to run the installer") > 20; }, 60s, 50ms);
    }

    OpenVPNRig rig;
    fs::path clientsProgram, flooder;
    std::vector<std::unique_ptr<qvTEST::SystemUser>> others;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> floods;
};

TEST_F(ServiceMembers, AMemberHoldingNoConnectionIsAnsweredWhateverOtherMembersHoldOrSend) {
    InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    qvDMNTest::ServiceClient root;
    std::string why;
    ASSERT_TRUE(root.connect(&why)) << why;

    struct Pattern {
        const char* name;
        std::size_t members;
        int holding;  // idle connections each; 0: the members send requests
    } patterns[] = {
        {"7 members holding 4 idle connections each", 7, 4},
        {"14 members holding an idle connection each", 14, 1},
        {"24 members sending requests", 24, 0},
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        auto held = hold(p.holding > 0 ? p.members : 0, p.holding);
        for (auto& one : held) {
            const std::string served = one->served();  // a place each, whatever the others hold
            EXPECT_TRUE(served.rfind("served ", 0) == 0 && served.rfind("served 0 ", 0) != 0) << served;
        }
        if (p.holding == 0) flood(0, p.members);
        ASSERT_TRUE(floodsAnswering()) << "the members' requests";
        // Whatever those hold: the quiet member, on a new connection each time, and root.
        // A refused connection may close before the client has told who owns the service's end.
        int answered = 0;
        for (int i = 0; i < kQuietTries; ++i) {
            qvDMNTest::ServiceClient quiet;
            if (quiet.connect(&why, member.uid()) && quiet.restoreStateAnswered()) ++answered;
        }
        EXPECT_EQ(answered, kQuietTries) << service.log().substr(service.log().size() > 4000 ? service.log().size() - 4000 : 0);
        EXPECT_TRUE(root.restoreStateAnswered());
        endFloods();
    }
}

// A member's client closed and opened again at once, over and over, while other members hold
// every further connection and others keep the service busy: each new connection is answered,
// though the service may not have read the end of the one before yet (it waits for it).
TEST_F(ServiceMembers, AClientClosedAndOpenedAgainAtOnceIsAnsweredWhileOthersHoldEveryFurtherConnection) {
    InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    auto held = hold(kHolders, static_cast<int>(Shares::kClientsPerUser));
    for (auto& one : held) EXPECT_EQ(one->served(), "served 4 of 4");
    flood(kHolders, 4);
    ASSERT_TRUE(floodsUnderWay(service));
    constexpr int kReopened = 40;
    int answered = 0;
    std::string why;
    for (int i = 0; i < kReopened; ++i) {
        qvDMNTest::ServiceClient client;
        if (client.connect(&why, member.uid()) && client.restoreStateAnswered()) ++answered;
    }
    EXPECT_EQ(answered, kReopened);
    endFloods();
}

TEST_F(ServiceMembers, RefusalsForOtherMembersConnectionsSpendNoneOfTheRefusedMembersLines) {
    InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    // The quiet member's client, as the client program holds it.
    qvDMNTest::ServiceClient quiet;
    std::string why;
    ASSERT_TRUE(quiet.connect(&why, member.uid())) << why;
    ASSERT_TRUE(quiet.restoreStateAnswered());

    // Four members take every further connection; four others spend the members' lines.
    auto held = hold(kHolders, static_cast<int>(Shares::kClientsPerUser));
    for (auto& one : held) EXPECT_EQ(one->served(), "served 4 of 4");
    flood(kHolders, 4);
    ASSERT_TRUE(floodsUnderWay(service));

    // A second client of the quiet member, a hundred times: no further connection is left.
    constexpr int kRefused = 100;
    for (int i = 0; i < kRefused; ++i) {
        // Closed at once: the client may not even have told who owns the service's end.
        qvDMNTest::ServiceClient second;
        EXPECT_FALSE(second.connect(&why, member.uid()) && second.restoreStateAnswered()) << i;
    }
    const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
    const std::size_t before = qvDMNTest::fileSize(logFile);
    quiet.vpn().start(qvDMNTest::rigCredentials(rig), qvDMNTest::rigEndpoints(rig));
    EXPECT_TRUE(quiet.events.waitFor("connected " + qvDMNTest::rigEndpoints(rig)[0].toString(), 120s))
        << quiet.events.text();
    const std::string since = qvTEST::TempFolder::read(logFile).substr(before);
    EXPECT_NE(since.find("Launching process:"), std::string::npos) << "the quiet member's start was left out of the log\n"
                                                                   << since;
    quiet.vpn().stop();
    EXPECT_TRUE(quiet.events.waitFor("stopped", 120s)) << quiet.events.text();
    endFloods();

    // Its refusals: at most the first of the spell logged (a flood's reconnection may have come
    // first), the rest counted, the count written when the service stops.
    service.process().signal(SIGTERM);
    ASSERT_TRUE(service.process().wait(60s)) << service.log();
    const std::string log = service.log();
    const std::string uid = std::to_string(member.uid());
    EXPECT_LE(qvDMNTest::occurrences(log, "refused a client of uid " + uid), 1u);
    bool named = false;  // by a count of the refusals
    const std::string counted = "more clients of uids ";
    for (std::size_t at = log.find(counted); at != std::string::npos && !named; at = log.find(counted, at + 1)) {
        const std::size_t from = at + counted.size();
        named = (", " + log.substr(from, log.find(" in ", from) - from) + ",").find(", " + uid + ",") != std::string::npos;
    }
    EXPECT_TRUE(named) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// A one-shot client: a member's request sent with its end (its sending side shut down), the
// client waiting for the answer. Idle and beside three outside accounts connecting and closing
// in a loop, every RestoreState so sent is answered, every SaveState saved, and every update
// request told its outcome: one refused at once for its form, and one refused by its attempt on a
// thread of its own (the update folder it names does not exist), an outcome that reaches the
// connection some steps after the request was read.
TEST_F(ServiceMembers, AOneShotRequestIsAnsweredIdleAndBesideChurn) {
    InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    const auto oneShot = [&](const qvIPC::Command& request) -> std::string {
        qvTEST::Socket client;
        {
            qvTEST::ScopedSocketOwner owner(member.uid());
            client = qvTEST::connectLoopback(qvAPP::VPN::Application::kServicePort);
        }
        if (!client.writeAll(qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, request)))) return "not sent";
        ::shutdown(client.fd(), SHUT_WR);
        std::string answer;
        std::shared_ptr<qvIPC::Command> command;
        if (!qvTEST::readFrame(client, answer, 60s)) return "no answer";
        if (!qvAPP::readCommand(command, answer) || !command) return "unreadable";
        if (dynamic_cast<const qvAPP::RestoredStateNotification*>(command.get()) != nullptr) return "restoredState";
        if (const auto* saved = dynamic_cast<const qvAPP::SavedStateNotification*>(command.get())) {
            return saved->saved() ? "saved" : "not saved";
        }
        if (const auto* state = dynamic_cast<const qvVPN::ConnectionStateNotificationCommand*>(command.get())) {
            if (state->state() == qvVPN::kEventUpdateError) return "updateError";
        }
        return "another answer";
    };
    const auto update = [](const std::string& installer) {
        qvVPN::PerformUpdateCommand request;
        request.setInstallerPath(installer);
        request.setInstallerArgument("/no/such/updater/IPA");
        return request;
    };
    // Of the form the service accepts, so it is tried on the attempt's thread; at most one attempt
    // of a user a second is taken, so they are spaced.
    const qvVPN::PerformUpdateCommand tried = update("/no/such/updater/update/installer/QVUpdInstaller.exe");
    const qvVPN::PerformUpdateCommand malformed = update("/no/such/installer");
    for (const bool churning : {false, true}) {
        SCOPED_TRACE(churning ? "beside three accounts churning" : "idle");
        std::vector<std::unique_ptr<qvTEST::ChildProcess>> churners;
        for (const char* outsider : {"daemon", "bin", "sys"}) {
            if (!churning) break;
            churners.push_back(std::make_unique<qvTEST::ChildProcess>());
            const std::vector<std::string> command = {flooder.string(), "connect", std::to_string(kMostWork),
                                                      std::to_string(kFloodSeconds)};
            ASSERT_TRUE(churners.back()->start(qvTEST::asUser(outsider, command),
                                               (temp.path() / (std::string("churn-") + outsider)).string()));
        }
        if (churning) {
            ASSERT_TRUE(qvTEST::eventually([&] { return service.log().find("left before it was served") != std::string::npos; }))
                << "the churners under way";
        }
        int restored = 0, saved = 0, refusedAtOnce = 0, refusedByTheAttempt = 0;
        for (int i = 0; i < 20; ++i) restored += oneShot(qvAPP::RestoreStateCommand()) == "restoredState";
        for (int i = 0; i < 5; ++i) saved += oneShot(qvAPP::SaveStateCommand(qvACC::VPN::AccountsContainer())) == "saved";
        for (int i = 0; i < 6; ++i) refusedAtOnce += oneShot(malformed) == "updateError";
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(qvVPN::UpdateSlot::kRequesterSpacing);
            refusedByTheAttempt += oneShot(tried) == "updateError";
        }
        EXPECT_EQ(restored, 20);
        EXPECT_EQ(saved, 5);
        EXPECT_EQ(refusedAtOnce, 6);
        EXPECT_EQ(refusedByTheAttempt, 6);
        for (auto& churner : churners) {
            churner->signal(SIGTERM);
            EXPECT_TRUE(churner->wait(120s));
        }
    }
}

}  // namespace
