#pragma once
// qvVPN::UpdateSlot: what update attempts may run, and the runner's one staging. An update
// attempt (qvVPNServiceUpdate.cpp) runs on a thread of its own, beside the service's worker, in
// two parts (qvVPNUpdateStaging.h): first the requester's own (the update API's offer, and the
// copy of the requester's files, read as that user, into a folder of that user's own), then the
// staging of that verified copy in the one staging folder, from which the installer runs.
// Attempts of different users run side by side: how long an attempt takes in its first part is
// the requester's doing (a package read slowly, from a user's FUSE mount, holds it up to the
// copy's deadline), so one user's attempts never keep another's from being staged. The staging
// folder takes one staging at a time; an attempt comes to it only with a package whose digest is
// the offered update's, so what it does there is the same work whoever asks.
//
// What an attempt, and then its staging, find unavailable is answered at once:
//
//   InstallerRunning  an installer launched from the staging folder still runs: its files stay
//                     until it has exited (the slot watches the child, then removes the
//                     staging folder, opens and logs that the installer has exited). An
//                     installer a previous run of the service launched (an installer commonly
//                     restarts the service) is no child of this one: a process whose program
//                     or working folder lies in the staging folder, which only root can enter,
//                     counts as one too
//   UnderWay          an earlier attempt of the same user is under way
//   Staging           (the staging only) another attempt's verified package is being staged:
//                     the same offered update, whose installer is about to run
//   ReaderAlive       the child that read the same user's files for an earlier attempt is still
//                     alive: killed at that attempt's deadline, it is held by a read its file
//                     system never answered (a user's FUSE mount) until that file system answers
//                     or goes. Each attempt would leave one more such child; refused, a user
//                     holds at most one (qvVPNClientFolder.h), until it has been collected
//   TooSoon           the same user's last attempt began less than kRequesterSpacing ago: a
//                     user looping requests gets one attempt a second
//   Stopped           the service is stopping
//
// So a user has at most one attempt under way, and the attempts under way are at most the
// users of the service (each with one copy of the offered package's size in its own folder).
//
// The stop (abandon) waits at most a deadline for the attempts under way: whatever they wait for
// (the update API, a client's file system) must not hold the service. An attempt abandoned that
// way touches nothing of the service when it comes back: it works on its own copies of what it
// needs and this object, which it shares, and it ends without a report (finish answers false).
//
// Shared (std::shared_ptr) by the runner, the attempts and the installer's watcher thread; any
// thread. One mutex guards every member; it is held for short work only (the look through
// /proc for an installer, the watcher's line on the installer's end) and never while waiting
// for anything but its own condition (with a deadline).
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace qvCOR {
class AsyncTask;
}

namespace qvIPC {
class Process;
}

namespace qvVPN {

class UpdateSlot : public std::enable_shared_from_this<UpdateSlot> {
public:
    using Clock = std::chrono::steady_clock;

    // One attempt a second for each user: more than a person asks for, too few for a loop to
    // keep the slot from others.
    static constexpr std::chrono::milliseconds kRequesterSpacing{1000};

    enum class Admission { Taken, InstallerRunning, UnderWay, Staging, ReaderAlive, TooSoon, Stopped };

    UpdateSlot();

    // Takes an attempt of the user that stages in `updateFolder`, or tells why not.
    Admission take(uid_t requester, const boost::filesystem::path& updateFolder, Clock::time_point now = Clock::now());
    // Takes the staging folder of `updateFolder` for a taken attempt's verified package, or tells
    // why not (Stopped, InstallerRunning, Staging); staged() gives it back.
    Admission stage(const boost::filesystem::path& updateFolder);
    void staged();
    // The user's attempt taken is over (the user may take its next one). True when its outcome
    // is to be reported (then reported() must follow the report); false when the service has
    // abandoned it.
    bool finish(uid_t requester);
    void reported();
    // Whether the service has stopped waiting for attempts (the attempt gives up at its next
    // step).
    bool abandoned() const;
    // The same as a task's cancellation, for what takes one (the update API's request aborts
    // its transfer once it is cancelled): cancelled when the service abandons attempts.
    qvCOR::AsyncTask* stopSign() const { return stopSign_.get(); }

    // A child reading the user's files has been started (true) or collected (false): the
    // attempt's ClientFolder::copy tells, and for a child left behind the reaper's thread.
    void readerAlive(uid_t requester, bool alive);

    // The installer launched from the staging folder of `updateFolder` runs: the slot refuses
    // attempts until it has exited, and then removes the staging folder. False (nothing
    // watched) when no watcher could be started.
    bool watchInstaller(const std::shared_ptr<qvIPC::Process>& installer, const boost::filesystem::path& updateFolder);

    // The service stops: no attempt is taken any more, and those under way (with their reports)
    // are waited for at most `deadline`. True when they are over.
    bool abandon(std::chrono::milliseconds deadline);

private:
    void installerEnded(const boost::filesystem::path& updateFolder, int status);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // guarded by mutex_:
    std::set<uid_t> underWay_;  // the users with an attempt under way
    int reporting_ = 0;         // attempts over whose outcome is being reported
    bool staging_ = false;
    bool installerRunning_ = false;
    bool abandoned_ = false;
    std::map<uid_t, Clock::time_point> lastTaken_;  // within kRequesterSpacing only
    std::map<uid_t, int> readers_;  // the users with reading children alive, and how many (one)
    const std::shared_ptr<qvCOR::AsyncTask> stopSign_;  // never run: only its cancellation counts
};

}  // namespace qvVPN
