// The child program of the launcher, process and pipe-channel tests. It links nothing of the
// project: its frame code is written apart, so the tests also check the wire format from outside.
//
//   report <file> [args...]  writes what the child sees, one "key=value" line each: cwd,
//                            pgid-is-pid, fds (open descriptors), sigpipe (default/ignored),
//                            blocked (number of blocked signals), pipes (QV_PIPE_FDS or none),
//                            umask (octal),
//                            then one "arg=" line per argument after <file>
//   pipe-echo                on the descriptors of QV_PIPE_FDS: answers every message with the
//                            same text, its payload written one byte at a time (so the parent
//                            must reassemble it); answers the exit message with one and ends
//   pipe-exit-first          sends the exit message first, then counts the exit messages that
//                            come back within 150 ms; the count is its exit code
//   pipe-silent              reads nothing and answers nothing for 10 s
#include <cstdio>
#include <sys/stat.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kExit = "com.quenvar.__exit__";

bool readAll(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readFrame(int fd, std::string& text) {
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char*>(header), 4)) return false;
    const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
                            uint32_t{header[3]};
    text.assign(length, '\0');
    return length == 0 || readAll(fd, text.data(), length);
}

bool writeFrame(int fd, const std::string& text, bool bytewise) {
    const auto length = static_cast<uint32_t>(text.size());
    const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    if (!bytewise) return writeAll(fd, header, 4) && writeAll(fd, text.data(), text.size());
    for (const char c : std::string(header, 4) + text) {
        if (!writeAll(fd, &c, 1)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

bool pipeFds(int& readFd, int& writeFd) {
    const char* value = std::getenv("QV_PIPE_FDS");
    return value != nullptr && std::sscanf(value, "%d,%d", &readFd, &writeFd) == 2;
}

int report(int argc, char** argv) {
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
            fds += (fds.empty() ? "" : ",") + std::string(entry->d_name);
        }
        closedir(dir);
    }
    char cwd[4096] = {};
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    struct sigaction sigpipe {};
    sigaction(SIGPIPE, nullptr, &sigpipe);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    int blockedCount = 0;
    for (int s = 1; s < NSIG; ++s) blockedCount += sigismember(&blocked, s) == 1 ? 1 : 0;
    const char* pipes = std::getenv("QV_PIPE_FDS");
    const mode_t mask = umask(0);
    umask(mask);
    char maskText[8];
    std::snprintf(maskText, sizeof maskText, "%03o", static_cast<unsigned>(mask));

    std::ofstream out(argv[2]);
    out << "cwd=" << cwd << "\n"
        << "pgid-is-pid=" << (getpgrp() == getpid() ? 1 : 0) << "\n"
        << "fds=" << fds << "\n"
        << "sigpipe=" << (sigpipe.sa_handler == SIG_IGN ? "ignored" : "default") << "\n"
        << "blocked=" << blockedCount << "\n"
        << "pipes=" << (pipes != nullptr ? pipes : "none") << "\n"
        << "umask=" << maskText << "\n";
    for (int i = 3; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    return out ? 0 : 1;
}

int pipeEcho() {
    int in = -1, out = -1;
    if (!pipeFds(in, out)) return 3;
    std::string text;
    while (readFrame(in, text)) {
        if (text == kExit) return writeFrame(out, kExit, false) ? 0 : 4;
        if (!writeFrame(out, text, true)) return 5;
    }
    return 2;
}

int pipeExitFirst() {
    int in = -1, out = -1;
    if (!pipeFds(in, out)) return 100;
    if (!writeFrame(out, kExit, false)) return 101;
    int exits = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto quietUntil = deadline;
    while (std::chrono::steady_clock::now() < quietUntil) {
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        std::string text;
        if (!readFrame(in, text)) break;
        if (text == kExit && ++exits == 1) quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    }
    return exits;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "report" && argc > 2) return report(argc, argv);
    if (mode == "pipe-echo") return pipeEcho();
    if (mode == "pipe-exit-first") return pipeExitFirst();
    if (mode == "pipe-silent") {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return 0;
    }
    return 64;
}
