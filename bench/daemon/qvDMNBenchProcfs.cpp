/*
 * Reads process and network facts from /proc for the service benchmarks. It can find a parent's
 * children by command name and read a process's arguments, resident memory and processor time. It
 * also reads the TCP listen-drop counters of the calling thread's network namespace and waits for
 * a process to end. Each read takes a whole file at once. A file that is missing or gone reads as
 * empty, and each function turns that into an empty result, -1, 0 or zeros.
 */
#include "qvDMNBenchProcfs.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace qvDMNBench {
namespace {

// A file that cannot be opened yields an empty string rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent's pid from /proc/<pid>/stat: "<pid> (<comm>) <state> <ppid> ...", where the
// command name may itself hold spaces and parentheses, so the fields count from the last ')'.
pid_t parentOf(const std::string& pid) {
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    fields >> state >> parent;
    // A stat that is empty or ends before the parent field gives -1.
    return fields ? static_cast<pid_t>(parent) : -1;
}

}  // namespace

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only entries whose names begin with a digit are processes; the other entries in /proc
        // are skipped.
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        // The parent is checked first, so comm is read only for children.
        if (parentOf(pid) != parent) continue;
        std::string comm = readFile("/proc/" + pid + "/comm");
        // comm ends in a newline that would otherwise spoil the comparison with name.
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) found.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
    }
    ::closedir(proc);
    return found;
}

std::vector<std::string> commandLine(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    size_t begin = 0;
    // Each argument ends in a NUL, and a last argument without one runs to the end of the text.
    // For example, "a\0bc\0" gives {"a", "bc"}, and an empty file gives no arguments.
    while (begin < text.size()) {
        const size_t end = text.find('\0', begin);
        argv.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return argv;
}

long residentKb(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        // The value after "VmRSS:" is in kB, and atol skips the leading spaces. For example,
        // "VmRSS:    1234 kB" gives 1234.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

double processorSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After the command name: state is field 3, utime 14 and stime 15 (proc(5)).
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Parsing stops after stime. A line that is too short leaves the missing values at 0.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    // Clock ticks are turned into seconds. For example, 250 ticks at 100 per second is 2.5
    // seconds.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ListenCounters listenCounters() {
    // Two lines a protocol: "TcpExt: <name> <name> ..." and "TcpExt: <value> <value> ...".
    std::istringstream netstat(readFile("/proc/thread-self/net/netstat"));
    std::string names, values;
    // Lines are read in pairs. The first pair whose header is TcpExt gives the counters, and a
    // file with no such pair gives zeros.
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream name(names), value(values);
        ListenCounters counters;
        std::string field, number;
        // Names and values are matched by position in their two lines.
        while (name >> field && value >> number) {
            if (field == "ListenOverflows") counters.overflows = std::stoull(number);
            if (field == "ListenDrops") counters.drops = std::stoull(number);
        }
        return counters;
    }
    return {};
}

bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(pid);
    // Checks every 5 ms for the /proc entry. A zombie still has one, so this waits until the
    // process has been reaped.
    while (::access(path.c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<std::chrono::steady_clock::time_point> waitEnded(pid_t pid, std::chrono::milliseconds timeout) {
    // A pidfd becomes readable when the process ends. The time is taken right after poll returns,
    // so it lies close to the end. No pidfd, for example when there is no such process, gives
    // nullopt.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return std::nullopt;
    pollfd ended{fd, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(timeout.count()));
    const auto at = std::chrono::steady_clock::now();
    ::close(fd);
    // A time-out or a poll error gives no time.
    if (ready != 1) return std::nullopt;
    return at;
}

}  // namespace qvDMNBench
