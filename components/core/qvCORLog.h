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
#include <log4cxx/logger.h>

#define QV_LOGGER(name) ::log4cxx::Logger::getLogger(name)
#define QV_LOG_TRACE(name, message) LOG4CXX_TRACE(QV_LOGGER(name), message)
#define QV_LOG_DEBUG(name, message) LOG4CXX_DEBUG(QV_LOGGER(name), message)
#define QV_LOG_INFO(name, message) LOG4CXX_INFO(QV_LOGGER(name), message)
#define QV_LOG_WARN(name, message) LOG4CXX_WARN(QV_LOGGER(name), message)
#define QV_LOG_ERROR(name, message) LOG4CXX_ERROR(QV_LOGGER(name), message)
#define QV_LOG_FATAL(name, message) LOG4CXX_FATAL(QV_LOGGER(name), message)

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
namespace qvOVPN { inline constexpr char kLog[] = "openvpn"; }
namespace qvVPN { inline constexpr char kLog[] = "vpn"; }
namespace qvAPP { inline constexpr char kLog[] = "application"; }
namespace qvDMN { inline constexpr char kLog[] = "daemon"; }
namespace qvWDMN { inline constexpr char kLog[] = "winservice"; }
namespace qvUI { inline constexpr char kLog[] = "ui"; }
