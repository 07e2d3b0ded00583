#pragma once
// Logging convention: a component names its logger by a fixed text every time it logs
// ("core", "application", "ipc", ...), and each statement records its source file,
// function and line. The macros test the level before the message is formatted.
//
//     QV_LOG_INFO("application", "Starting " << version);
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
