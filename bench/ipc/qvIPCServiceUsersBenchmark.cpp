// What one decision of the service's table of users costs (ServiceUsers::member, the databases'
// state read now, the decision remembered) with 0, 500 and 2,000 of systemd's record files, the
// first decision after a record file changed (the record folders listed again, the look-up
// made), and the look-up a remembered decision saves: the service group by its name, the user by its uid and the user's groups
// (nobody's, an outsider of group root: every look-up is made). Reported, not asserted.
//
// The program runs in a mount namespace of its own (made first thing in main), with a memory
// file system over /run (so no user-record service answers and /run/userdb is the benchmark's)
// and Debian's "files systemd" bound over /etc/nsswitch.conf; the record files are user records
// of systemd's own form in /run/userdb, which nss-systemd reads too.
//
//     <build>/bench/bin/qvIPCServiceUsersBenchmark [--benchmark_...]
// Needs root and mount namespaces; without them it prints why and exits 0.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "qvIPCServiceUsers.h"
#include "qvSYSNameService.h"

namespace {

namespace fs = boost::filesystem;

const char kRecords[] = "/run/userdb";
const char kNsswitch[] = "/run/qvbench-nsswitch.conf";
constexpr uid_t kNobody = 65534;
constexpr uid_t kFirstRecordUid = 70000;

// Empty when the namespace and its mounts are in place, else why not.
std::string enterPrivateMounts() {
    if (::geteuid() != 0) return "needs root";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("qvbench", "/run", "tmpfs", 0, "mode=0755") != 0) {
        return std::string("cannot mount: ") + std::strerror(errno);
    }
    std::ofstream(kNsswitch) << "passwd:         files systemd\ngroup:          files systemd\n";
    if (::mount(kNsswitch, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot bind nsswitch.conf: ") + std::strerror(errno);
    }
    fs::create_directories(kRecords);
    return "";
}

// /run/userdb with `count` user records, and nothing else.
void placeRecords(std::size_t count) {
    fs::remove_all(kRecords);
    fs::create_directories(kRecords);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "qvbench" + std::to_string(i);
        std::ofstream(std::string(kRecords) + "/" + name + ".user")
            << "{\"userName\":\"" << name << "\",\"uid\":" << kFirstRecordUid + i << ",\"gid\":" << kFirstRecordUid + i
            << ",\"disposition\":\"regular\"}\n";
    }
}

void decision(benchmark::State& state) {
    placeRecords(static_cast<std::size_t>(state.range(0)));
    qvIPC::ServiceUsers users;
    users.member(kNobody, "root");
    if (users.remembered() != 1) state.SkipWithError("the decision was not remembered");
    for (auto _ : state) {
        benchmark::DoNotOptimize(users.member(kNobody, "root", nullptr, qvIPC::ServiceUsers::Databases::ReadNow));
    }
    state.counters["record files"] = static_cast<double>(state.range(0));
}

// The first decision after a record file was rewritten: the folders listed again (a watch for
// each record file) and the look-up made.
void decisionAfterAChange(benchmark::State& state) {
    placeRecords(static_cast<std::size_t>(state.range(0)));
    const std::string changed = std::string(kRecords) + "/qvbenchchanged.user";
    qvIPC::ServiceUsers users;
    users.member(kNobody, "root");
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(changed, std::ios::trunc) << "{\"userName\":\"qvbenchchanged\",\"realName\":\"" << ++turn << "\"}\n";
        state.ResumeTiming();
        benchmark::DoNotOptimize(users.member(kNobody, "root", nullptr, qvIPC::ServiceUsers::Databases::ReadNow));
    }
    state.counters["record files"] = static_cast<double>(state.range(0));
}

void lookUp(benchmark::State& state) {
    placeRecords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto group = qvSYS::groupByName("root");
        const auto user = qvSYS::userById(kNobody);
        const auto groups = qvSYS::groupsOfUser(user->name, user->gid);
        benchmark::DoNotOptimize(group->gid);
        benchmark::DoNotOptimize(groups->size());
    }
    state.counters["record files"] = static_cast<double>(state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string missing = enterPrivateMounts(); !missing.empty()) {
        std::cout << "qvIPCServiceUsersBenchmark: not run: " << missing << "\n";
        return 0;
    }
    benchmark::RegisterBenchmark("decision", decision)->Arg(0)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decisionAfterAChange", decisionAfterAChange)
        ->Arg(0)
        ->Arg(500)
        ->Arg(2000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("lookUp", lookUp)->Arg(0)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
