#include "qvAPPCrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "qvSYSReadWrite.h"

namespace qvAPP {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kFolderMax = 4096;
constexpr size_t kAltStackSize = 64 * 1024;

// Everything the handler touches is prepared at install time.
char gFolder[kFolderMax];
bool gToNull = false;
struct sigaction gPrevious[kSignalCount];
std::vector<char> gAltStack;
stack_t gPreviousStack{};

// The handler runs inside a fatal signal, with a heap and a stack that may be damaged, where
// only async-signal-safe calls are allowed: it opens, reads, writes and closes, and writes with
// the system layer's writeAll, which promises to be a loop of write() and nothing else
// (qvSYSReadWrite.h).
void put(int fd, const char* text) { qvSYS::writeAll(fd, text, std::strlen(text)); }

// Unsigned number into text without the C library's formatting (not signal-safe).
void putNumber(int fd, unsigned long value, unsigned base) {
    char digits[32];
    size_t i = sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && i > 0);
    put(fd, digits + i);
}

int openDumpFile() {
    if (gToNull) return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    char name[kFolderMax + 64];
    size_t at = 0;
    auto append = [&](const char* text) {
        for (; *text != '\0' && at + 1 < sizeof name; ++text) name[at++] = *text;
    };
    auto appendNumber = [&](unsigned long value) {
        char digits[24];
        size_t i = sizeof digits - 1;
        digits[i] = '\0';
        do {
            digits[--i] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && i > 0);
        append(digits + i);
    };
    append(gFolder);
    append("/crash-");
    appendNumber(static_cast<unsigned long>(::time(nullptr)));
    append("-");
    appendNumber(static_cast<unsigned long>(::getpid()));
    append(".dmp");
    name[at] = '\0';
    return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void copyMaps(int fd) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(maps, buffer, sizeof buffer)) > 0) {
        if (!qvSYS::writeAll(fd, buffer, static_cast<size_t>(n))) break;
    }
    ::close(maps);
}

void onFatalSignal(int signo, siginfo_t* info, void*) {
    const int fd = openDumpFile();
    if (fd >= 0) {
        put(fd, "signal ");
        putNumber(fd, static_cast<unsigned long>(signo), 10);
        put(fd, "\naddress 0x");
        putNumber(fd, reinterpret_cast<unsigned long>(info != nullptr ? info->si_addr : nullptr), 16);
        put(fd, "\nbacktrace:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        put(fd, "maps:\n");
        copyMaps(fd);
        ::close(fd);
    }
    // Let the signal do what it would have done without us.
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signo) ::sigaction(signo, &gPrevious[i], nullptr);
    }
    ::raise(signo);
}

}  // namespace

CrashHandler::CrashHandler(const boost::filesystem::path& dumpFolder) {
    const std::string folder = dumpFolder.string();
    gToNull = folder == "NUL";
    std::strncpy(gFolder, folder.c_str(), kFolderMax - 1);
    gFolder[kFolderMax - 1] = '\0';

    // backtrace() loads its unwinder on first use; do it now, not inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);

    gAltStack.assign(kAltStackSize, 0);
    stack_t stack{};
    stack.ss_sp = gAltStack.data();
    stack.ss_size = gAltStack.size();
    ::sigaltstack(&stack, &gPreviousStack);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

CrashHandler::~CrashHandler() {
    for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    ::sigaltstack(&gPreviousStack, nullptr);
}

}  // namespace qvAPP
