#pragma once
// Logging convention: each component logs on one logger, named in the table below as the
// constant kLog of the component's namespace (a log configuration names these texts), and
// each statement records its source file, function and line. The macros test the level
// before the message is formatted.
//
//     QV_LOG_INFO(kLog, "Starting " << version);   // inside namespace qvAPP: "application"
//
// Secrets (passwords, tokens, passphrases) never go into a message; mask them where they
// enter the logging path.
//
// Every message is escaped here, once it is formatted (qvCORLogEscape.h): a line end or another
// control character in it, wherever the text came from (a client's path, an account field, a
// server's reply, OpenVPN's echo of either), is written as "\n", "\x1b" and the like, so no
// text can start a line of its own in any log of ours. The escape sits in the macros rather
// than in the layout or the appender: those are the log configuration's to choose (a
// qvvpn.logconfig.txt replaces ours with log4cxx's own, and its own pattern), while every
// statement of ours passes here whatever the configuration. Nothing else writes into our
// loggers (Qt and the libraries log elsewhere; OpenVPN's lines reach the log through our
// statements). Masks are applied to the values before they join a message, so the escape
// never sees a secret that a mask would have hidden. A statement whose level is off costs the
// logger look-up and the level test, as before; an enabled one adds one scan of its message
// (bench/core).
//
// An enabled statement also asks whether the line may be logged at all: while a thread works on
// a local user's behalf or relays OpenVPN's lines (a qvCOR::LogBudget::Scope lives on it,
// qvCORLogBudget.h), the lines it logs are that source's, and beyond its budget of lines and bytes
// they are counted instead of written, so that no user and no sender of packets can push earlier
// lines out of the log. The budget is asked before the message is formatted (a source whose
// budget is spent costs a statement one look, however long its message would be), and once more
// with the escaped message's size. Elsewhere the answer is always yes.
#include <log4cxx/logger.h>

#include <cstddef>
#include <string>

#include "qvCORLogEscape.h"

namespace qvCOR {
// False when this thread's source has no room for a line now: the line is counted as left out
// and nothing needs formatting. Logs the counts of windows that have ended.
bool logLineHasRoom();
// False when the line, of `bytes` once escaped, is left out; logs the counts of windows that
// have ended.
bool logLineAdmitted(std::size_t bytes);
// A line of OpenVPN's own on `logger`: alike lines folded, OpenVPN's share of the budget of this
// thread's scope (qvCORLogBudget.h), escaped only when it is logged.
void logAlike(const char* logger, const ::log4cxx::LevelPtr& level, const std::string& message);
}  // namespace qvCOR

#define QV_LOGGER(name) ::log4cxx::Logger::getLogger(name)
// A statement at a level given as a log4cxx::LevelPtr.
#define QV_LOG(name, level, message)                                                                   \
    do {                                                                                               \
        const ::log4cxx::LoggerPtr qvLogLogger_ = QV_LOGGER(name);                                     \
        const ::log4cxx::LevelPtr& qvLogLevel_ = (level);                                              \
        if (qvLogLogger_->isEnabledFor(qvLogLevel_) && ::qvCOR::logLineHasRoom()) {                    \
            ::log4cxx::helpers::MessageBuffer oss_;                                                    \
            std::string qvLogScratch_;                                                                 \
            const std::string& qvLogText_ = ::qvCOR::escapeLogText(oss_.str(oss_ << message), qvLogScratch_); \
            if (::qvCOR::logLineAdmitted(qvLogText_.size())) {                                         \
                qvLogLogger_->forcedLog(qvLogLevel_, qvLogText_, LOG4CXX_LOCATION);                    \
            }                                                                                          \
        }                                                                                              \
    } while (0)
#define QV_LOG_TRACE(name, message) QV_LOG(name, ::log4cxx::Level::getTrace(), message)
#define QV_LOG_DEBUG(name, message) QV_LOG(name, ::log4cxx::Level::getDebug(), message)
#define QV_LOG_INFO(name, message) QV_LOG(name, ::log4cxx::Level::getInfo(), message)
#define QV_LOG_WARN(name, message) QV_LOG(name, ::log4cxx::Level::getWarn(), message)
#define QV_LOG_ERROR(name, message) QV_LOG(name, ::log4cxx::Level::getError(), message)
#define QV_LOG_FATAL(name, message) QV_LOG(name, ::log4cxx::Level::getFatal(), message)

// What the logging library makes on its first use and every thread then shares (its levels),
// made at once, once: every program that includes this header runs it while it initialises its
// static objects, on its main thread, before `main` and so before any thread of ours starts
// (the library's own first use from two threads at once is a race to the thread sanitizer).
namespace qvCOR {
bool makeLoggingStatics();
inline const bool kLoggingStaticsMade = makeLoggingStatics();
}  // namespace qvCOR

// The loggers, one a component namespace.
namespace qvCOR { inline constexpr char kLog[] = "core"; }
namespace qvAI { inline constexpr char kLog[] = "core"; }
namespace qvIO { inline constexpr char kLog[] = "ipc"; }
namespace qvIPC { inline constexpr char kLog[] = "ipc"; }
namespace qvFS { inline constexpr char kLog[] = "filesystem"; }
namespace qvOS { inline constexpr char kLog[] = "os"; }
namespace qvNET { inline constexpr char kLog[] = "net"; }
namespace qvUP { inline constexpr char kLog[] = "net"; }
namespace qvAPI { inline constexpr char kLog[] = "api"; }
namespace qvACC { inline constexpr char kLog[] = "account"; }
namespace qvGEO { inline constexpr char kLog[] = "geo"; }
namespace qvDISC { inline constexpr char kLog[] = "discovery"; }
namespace qvOVPN {
inline constexpr char kLog[] = "openvpn";
// OpenVPN's own lines (qvOVPNLog.h) and the counts of its folded lines (qvCORLogBudget.h).
inline constexpr char kOpenVPNLogger[] = "<openvpn>";
}  // namespace qvOVPN
namespace qvVPN { inline constexpr char kLog[] = "vpn"; }
namespace qvAPP { inline constexpr char kLog[] = "application"; }
namespace qvDMN { inline constexpr char kLog[] = "daemon"; }
namespace qvWDMN { inline constexpr char kLog[] = "winservice"; }
namespace qvUI { inline constexpr char kLog[] = "ui"; }
