#pragma once
// A small crash-dump writer: on a fatal signal (SEGV, BUS, ILL, FPE, ABRT) it writes one dump
// file into its folder and lets the signal take its usual course.
//
// Dump file "<folder>/crash-<unix seconds>-<pid>.dmp", plain text:
//     signal <number>
//     address 0x<faulting address in hex>
//     backtrace:
//     <one frame a line>
//     maps:
//     <a copy of /proc/self/maps>
// The handler runs on an alternate stack on the installing thread (a stack overflow of the
// main thread still gets its dump) and uses only
// async-signal-safe calls; the folder "NUL" sends the dump to /dev/null.
//
// One handler is installed at a time, process-wide; the owner (the start-up object) keeps it
// for the program's life. Destruction restores the previous signal dispositions.
#include <boost/filesystem/path.hpp>

namespace qvAPP {

class CrashHandler {
public:
    explicit CrashHandler(const boost::filesystem::path& dumpFolder);
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;
};

}  // namespace qvAPP
