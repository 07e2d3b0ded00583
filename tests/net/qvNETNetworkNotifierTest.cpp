// The two notifiers' loops over a scripted operating system: first check, change reports,
// phantom reports, failing watches (no spinning, prompt stop), the RS5 fallback, and the
// interface notifier's comparison of address rows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "qvNETInternetConnectionNotifier.h"
#include "qvNETNetworkInterfaceChangeNotifier.h"
#include "qvTESTEventLog.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"

namespace {

using namespace qvNET;
using namespace std::chrono_literals;

// Argument-less signals by name, from any thread.
using Recorder = qvTEST::EventLog;

// One network result: an interface record for the adapter, then its connectivity record, with no
// output flags. It serves both as machine state and, through changed, as a change report.
NetworkResult network(const std::string& adapter, int internet) {
    NlaRecord interface;
    interface.type = static_cast<int>(NlaRecordType::Interface);
    interface.adapterName = adapter;
    NlaRecord connectivity;
    connectivity.type = static_cast<int>(NlaRecordType::Connectivity);
    connectivity.internet = internet;
    NetworkResult r;
    r.hasBlob = true;
    r.records = {interface, connectivity};
    return r;
}

// A machine whose state and change reports the test writes. Watches take scripted wakes from
// one queue; with none queued they wait for the stop event.
class FakeSystem : public NetworkSystem {
public:
    // A single wake that a Watch returns, and the results it hands to the caller as the changes.
    struct Script {
        ChangeWatch::Wake wake;
        std::vector<NetworkResult> changes;
    };

    // Wakes are consumed first in, first out by whichever Watch waits next.
    void push(Script script) {
        std::lock_guard<std::mutex> lock(mutex);
        wakes.push_back(std::move(script));
    }
    // The state that networks() returns. Tests set it before pushing a wake, so the check after
    // that wake sees the new state.
    void setNetworks(std::vector<NetworkResult> value) {
        std::lock_guard<std::mutex> lock(mutex);
        networkList = std::move(value);
    }
    void setTable(std::vector<AddressRow> value) {
        std::lock_guard<std::mutex> lock(mutex);
        table = std::move(value);
    }
    // Waits until every queued wake has been handled and the watcher waits again.
    bool waitUntilIdle() {
        // Both conditions are needed: a wake leaves the queue as soon as it is popped, but idle is
        // set only when a Watch finds the queue empty on its next wait, that is, after the
        // notifier has handled the previous wake.
        return qvTEST::eventually([this] {
            std::lock_guard<std::mutex> lock(mutex);
            return idle && wakes.empty();
        }, 60s);
    }
    int watchAttempts() {
        std::lock_guard<std::mutex> lock(mutex);
        return attempts;
    }
    // The shortest time between two watch attempts (none: the longest duration).
    std::chrono::steady_clock::duration shortestGap() {
        std::lock_guard<std::mutex> lock(mutex);
        auto shortest = std::chrono::steady_clock::duration::max();
        // Compares consecutive attempt times only, so with fewer than two attempts the maximum
        // duration is returned.
        for (std::size_t i = 1; i < attemptTimes.size(); ++i) shortest = std::min(shortest, attemptTimes[i] - attemptTimes[i - 1]);
        return shortest;
    }

    // Every call is counted and time-stamped, failing ones included. A failure reports error 24,
    // which shows up in the notifier's log text.
    std::unique_ptr<ChangeWatch> watchChanges(int& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++attempts;
        attemptTimes.push_back(std::chrono::steady_clock::now());
        if (watchFails) {
            error = 24;
            return nullptr;
        }
        // The Watch keeps a reference to this system; tests hold the system in a shared_ptr
        // alongside the notifier.
        return std::make_unique<Watch>(*this);
    }
    // Copies the scripted list under the lock, always succeeds and leaves the error untouched.
    bool networks(std::vector<NetworkResult>& results, int&) override {
        std::lock_guard<std::mutex> lock(mutex);
        results = networkList;
        return true;
    }
    // A fixed list: eth0 is a plain adapter and tun0's description names the tunnel driver, so
    // only eth0 counts.
    bool adapters(std::vector<AdapterInfo>& list) override {
        list = {{2, "eth0", "Linux network interface (e1000)", 2}, {3, "tun0", "Vortane TAP Driver (Linux tun device)", 3}};
        return true;
    }
    bool addressTable(std::vector<AddressRow>& rows, int& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        rows = table;
        return true;
    }
    // The default version 13 lies outside the phantom rule's versions, and rs5 defaults to true,
    // so a watch that cannot start is not retried unless a test clears it.
    int windowsVersion() const override { return version; }
    bool isRS5OrLater() const override { return rs5; }
    bool isWindowsXP() const override { return false; }
    std::chrono::milliseconds retryPause() const override { return pause; }

    // Guards every field below. They are shared between the test thread and the notifier's thread.
    // The fields are public so that tests can set them directly.
    std::mutex mutex;
    std::deque<Script> wakes;
    std::vector<NetworkResult> networkList;
    std::vector<AddressRow> table;
    int attempts = 0;
    std::vector<std::chrono::steady_clock::time_point> attemptTimes;
    bool watchFails = false;
    std::chrono::milliseconds pause{1000};  // set before the notifier starts
    // Set only by Watch::wait; read by waitUntilIdle.
    bool idle = false;
    int version = 13;
    bool rs5 = true;

private:
    // Each wait hands out the next queued script or, with none queued, polls the queue and the
    // stop event every 5 ms.
    class Watch : public ChangeWatch {
    public:
        explicit Watch(FakeSystem& system) : system_(system) {}
        Wake wait(const StopEvent& stop, std::vector<NetworkResult>* changes) override {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(system_.mutex);
                    // True only while this wait finds nothing to hand out.
                    system_.idle = system_.wakes.empty();
                    if (!system_.wakes.empty()) {
                        Script script = std::move(system_.wakes.front());
                        system_.wakes.pop_front();
                        // Changes are copied only when the caller passes a non-null pointer.
                        if (changes != nullptr) *changes = script.changes;
                        return script.wake;
                    }
                }
                // The 5 ms poll bounds how long a new push or a stop waits to be seen.
                if (stop.waitFor(5ms)) return Wake::Stop;
            }
        }
        // Error 71 is reported for every broken watch and appears in the "WSANSPIoctl had error
        // 71" warning.
        int error() const override { return 71; }

    private:
        FakeSystem& system_;
    };
};

std::shared_ptr<FakeSystem> makeSystem() { return std::make_shared<FakeSystem>(); }

// A pause waited on the stop event may end up to this much early (its time-out is whole
// milliseconds).
constexpr std::chrono::milliseconds kRounding{2};

// Sets the flags to exactly kResultIsChanged, the case the phantom rule looks at.
NetworkResult changed(NetworkResult r) {
    r.outputFlags = kResultIsChanged;
    return r;
}

// Destroys the object on another thread and tells whether that finished in time.
template <typename T>
bool destroyedWithin(std::unique_ptr<T>& object, std::chrono::milliseconds limit) {
    auto done = std::async(std::launch::async, [&] { object.reset(); });
    return done.wait_for(limit) == std::future_status::ready;
}

// The first check at start reports unavailable because eth0 has no Internet. Each accepted change
// then triggers another check. The same watch serves every wake, so only one watch is ever opened.
TEST(InternetConnectionNotifierTest, ChecksAtStartAndAfterEachAcceptedChange) {
    auto system = makeSystem();
    system->setNetworks({network("eth0", kInternetNo)});
    Recorder recorder;
    auto notifier = std::make_unique<InternetConnectionNotifier>(system);
    notifier->networkAvailable().connect(recorder.slot("available"));
    notifier->networkUnavailable().connect(recorder.slot("unavailable"));
    notifier->start();
    // Had this started a second loop, watchAttempts would be 2.
    notifier->start();  // a second start does nothing
    ASSERT_TRUE(recorder.waitForCount(1));

    system->setNetworks({network("eth0", kInternetYes)});
    system->push({ChangeWatch::Wake::Change, {changed(network("eth0", kInternetYes))}});
    ASSERT_TRUE(recorder.waitForCount(2));

    // tun0 is a known adapter, but its tunnel description keeps its Internet from counting.
    system->setNetworks({network("tun0", kInternetYes)});  // only the tunnel has Internet
    system->push({ChangeWatch::Wake::Change, {changed(network("tun0", kInternetYes))}});
    ASSERT_TRUE(recorder.waitForCount(3));
    EXPECT_EQ(recorder.all(), (std::vector<std::string>{"unavailable", "available", "unavailable"}));
    EXPECT_EQ(system->watchAttempts(), 1);
    EXPECT_TRUE(destroyedWithin(notifier, 60s));
}

// On version 10 a changed report without Internet is phantom. The loop skips the check, so no
// unavailable signal is sent. The next real report leads to a check that sends available again,
// even though nothing changed since the first one.
TEST(InternetConnectionNotifierTest, PhantomReportOnWindows7SkipsTheNextCheck) {
    auto system = makeSystem();
    system->version = 10;
    system->setNetworks({network("eth0", kInternetYes)});
    qvTEST::LogCapture log;
    Recorder recorder;
    auto notifier = std::make_unique<InternetConnectionNotifier>(system);
    notifier->networkAvailable().connect(recorder.slot("available"));
    notifier->networkUnavailable().connect(recorder.slot("unavailable"));
    notifier->start();
    ASSERT_TRUE(recorder.waitForCount(1));

    system->push({ChangeWatch::Wake::Change, {changed(network("eth0", kInternetNo))}});
    ASSERT_TRUE(log.waitFor("DEBUG", "net", "Skipped Checking Connectivity Status"));
    EXPECT_TRUE(log.contains("DEBUG", "net", "Ignoring phantom network event because it will cause disconnect"));

    system->push({ChangeWatch::Wake::Change, {changed(network("eth0", kInternetYes))}});
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(recorder.all(), (std::vector<std::string>{"available", "available"}));
}

// On RS5, with watches failing, a single attempt is made and not retried. The notifier signals
// available once, logs error 24 and ends its loop.
TEST(InternetConnectionNotifierTest, WatchThatCannotStartOnRS5ReportsAvailableOnceAndEnds) {
    auto system = makeSystem();
    system->watchFails = true;
    qvTEST::LogCapture log;
    Recorder recorder;
    InternetConnectionNotifier notifier(system);
    notifier.networkAvailable().connect(recorder.slot("available"));
    notifier.networkUnavailable().connect(recorder.slot("unavailable"));
    notifier.start();
    ASSERT_TRUE(log.waitFor("DEBUG", "net", "Finished Network Change Event Loop"));
    EXPECT_EQ(recorder.all(), std::vector<std::string>{"available"});
    EXPECT_TRUE(log.contains("DEBUG", "net", "WSALookUpServiceBegin in network change event loop failed with result 24"));
    EXPECT_EQ(system->watchAttempts(), 1);
}

// Before RS5 a watch that cannot start is retried after a pause, not in a tight loop, and
// the pause does not hold up the stop (a pause of an hour, a stop within a minute).
TEST(InternetConnectionNotifierTest, FailingWatchIsRetriedWithoutSpinningAndStopsPromptly) {
    // With a 200 ms pause, three attempts come within a few hundred ms. With an hour's pause only
    // one is made. No check is run, so no signal is sent. Destruction within 60 s despite the hour
    // shows that the pause waits on the stop event.
    for (const auto pause : {200ms, std::chrono::milliseconds(1h)}) {
        SCOPED_TRACE(pause.count());
        auto system = makeSystem();
        system->watchFails = true;
        system->rs5 = false;
        system->pause = pause;
        Recorder recorder;
        auto notifier = std::make_unique<InternetConnectionNotifier>(system);
        notifier->networkAvailable().connect(recorder.slot("available"));
        notifier->start();
        // Three attempts span two pauses, at least 400 ms at 200 ms each.
        const int attempts = pause < 1s ? 3 : 1;
        ASSERT_TRUE(qvTEST::eventually([&] { return system->watchAttempts() >= attempts; }, 60s));
        EXPECT_GE(system->shortestGap(), pause - kRounding);
        if (pause > 1s) {
            std::this_thread::sleep_for(300ms);  // inside the pause: no further attempt
            EXPECT_EQ(system->watchAttempts(), 1);
        }
        EXPECT_TRUE(recorder.all().empty());
        EXPECT_TRUE(destroyedWithin(notifier, 60s));
    }
}

// A Failed wake logs the watch's error 71 as a warning, opens a new watch (attempt 2) and checks
// again. The network list is empty, so the check gives a second unavailable.
TEST(InternetConnectionNotifierTest, BrokenWatchIsLoggedAndMadeAnewWithAFreshCheck) {
    auto system = makeSystem();
    qvTEST::LogCapture log;
    Recorder recorder;
    InternetConnectionNotifier notifier(system);
    notifier.networkUnavailable().connect(recorder.slot("unavailable"));
    notifier.start();
    ASSERT_TRUE(recorder.waitForCount(1));
    system->push({ChangeWatch::Wake::Failed, {}});
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_TRUE(log.contains("WARN", "net", "WSANSPIoctl had error 71 while monitoring Internet connection."));
    EXPECT_EQ(system->watchAttempts(), 2);
}

// Waiting for the first check's end makes sure the thread is inside its loop before destruction. A
// notifier that was never started is destroyed promptly too.
TEST(InternetConnectionNotifierTest, DestroyingAStartedNotifierEndsItsThread) {
    auto system = makeSystem();
    qvTEST::LogCapture log;
    auto notifier = std::make_unique<InternetConnectionNotifier>(system);
    notifier->start();
    ASSERT_TRUE(log.waitFor("DEBUG", "net", "Finished Checking Connectivity Status"));
    EXPECT_TRUE(destroyedWithin(notifier, 60s));
    EXPECT_TRUE(log.contains("DEBUG", "net", "Finished Network Change Event Loop"));

    auto idle = std::make_unique<InternetConnectionNotifier>(system);  // never started
    EXPECT_TRUE(destroyedWithin(idle, 60s));
}

// Index 7 is the watched interface and index 8 another one.
const AddressRow kWatched{0x0200000A, 7, 0x00FFFFFF, 0xFF00000A, 65535, 0, kAddressPrimary};
const AddressRow kOther{0x0201000A, 8, 0x00FFFFFF, 0xFF01000A, 65535, 0, kAddressPrimary};

// Interface "7" selects the row with index 7. Changes to other rows, or to the reserved field
// only, fire nothing. A mask change fires once, and later wakes compare against the changed row.
// Once the row is gone, every wake fires and logs that it is not found.
TEST(NetworkInterfaceChangeNotifierTest, FiresOnlyWhenTheWatchedRowChangesOrGoes) {
    auto system = makeSystem();
    system->setTable({kOther, kWatched});
    qvTEST::LogCapture log;
    Recorder recorder;
    auto notifier = std::make_unique<NetworkInterfaceChangeNotifier>(Interface("7", IPAddress()), system);
    notifier->interfaceChanged().connect(recorder.slot("changed"));

    AddressRow other = kOther;
    other.address = 0x0301000A;
    AddressRow reservedOnly = kWatched;
    reservedOnly.reserved = 3;
    system->setTable({other, reservedOnly});
    // Waiting until idle ensures this wake was handled before the table is changed again.
    system->push({ChangeWatch::Wake::Change, {}});  // another interface changed: nothing
    ASSERT_TRUE(system->waitUntilIdle());
    AddressRow moved = kWatched;
    moved.mask = 0x0000FFFF;
    system->setTable({other, moved});
    system->push({ChangeWatch::Wake::Change, {}});  // the watched one changed: once
    // This wake sees the same moved row again, so it fires nothing.
    system->push({ChangeWatch::Wake::Change, {}});  // and no more while it stays so
    ASSERT_TRUE(recorder.waitForCount(1));
    ASSERT_TRUE(system->waitUntilIdle());
    EXPECT_EQ(recorder.all().size(), 1u);

    system->setTable({other});
    // Two wakes with the row gone bring the count from 1 to 3.
    system->push({ChangeWatch::Wake::Change, {}});  // gone: every wake fires
    system->push({ChangeWatch::Wake::Change, {}});
    ASSERT_TRUE(recorder.waitForCount(3));
    EXPECT_TRUE(log.contains("INFO", "net", "Interface with index 7 not found."));
    EXPECT_TRUE(destroyedWithin(notifier, 60s));
    EXPECT_EQ(recorder.all().size(), 3u);
}

TEST(NetworkInterfaceChangeNotifierTest, UnusableInterfaceLeavesTheNotifierIdle) {
    auto system = makeSystem();
    system->setTable({kOther});
    qvTEST::LogCapture log;
    // "" and "abc" do not parse as an index, and "9" parses but matches no row. In each case
    // destruction still finishes promptly.
    for (const char* name : {"", "abc", "9"}) {
        auto notifier = std::make_unique<NetworkInterfaceChangeNotifier>(Interface(name, IPAddress()), system);
        EXPECT_TRUE(destroyedWithin(notifier, 60s));
    }
    EXPECT_TRUE(log.contains("WARN", "net", "Unable to extract interface index from abc"));
    EXPECT_TRUE(log.contains("WARN", "net", "Could not find interface with index 9"));
}

// The constructor's attempt, then the watcher's, each after the pause; a stop does not wait for
// the pause (an hour).
TEST(NetworkInterfaceChangeNotifierTest, FailingWatchIsRetriedAfterAPause) {
    for (const auto pause : {200ms, std::chrono::milliseconds(1h)}) {
        SCOPED_TRACE(pause.count());
        auto system = makeSystem();
        system->setTable({kWatched});
        system->watchFails = true;
        system->pause = pause;
        auto notifier = std::make_unique<NetworkInterfaceChangeNotifier>(Interface("7", IPAddress()), system);
        // The constructor tries once and the watcher tries at once after it; only later retries
        // wait for the pause. So 200 ms gives 4 attempts, and an hour gives only those first 2.
        const int attempts = pause < 1s ? 4 : 2;  // the constructor's and the watcher's first
        ASSERT_TRUE(qvTEST::eventually([&] { return system->watchAttempts() >= attempts; }, 60s));
        if (pause > 1s) {
            std::this_thread::sleep_for(300ms);  // inside the pause: no further attempt
            EXPECT_EQ(system->watchAttempts(), 2);
        } else {
            // The watcher's own attempts (the first follows the constructor's at once).
            std::lock_guard<std::mutex> lock(system->mutex);
            // Starting at 2 skips the gap between the constructor's attempt and the watcher's
            // first, which has no pause.
            for (std::size_t i = 2; i < system->attemptTimes.size(); ++i)
                EXPECT_GE(system->attemptTimes[i] - system->attemptTimes[i - 1], pause - kRounding);
        }
        EXPECT_TRUE(destroyedWithin(notifier, 60s));
    }
}

}  // namespace
