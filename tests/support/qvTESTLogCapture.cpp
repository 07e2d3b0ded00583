/*
 * Collects log4cxx events in memory: each LogCapture attaches to the root logger a MemoryAppender
 * that shares its Sink, and the appender turns each event into a LogRecord appended under the
 * sink's mutex, then wakes any waiter. The queries read that same sink, from a copy taken under
 * the lock or, in waitFor, while sleeping on the condition variable. The destructor detaches the
 * appender by the name made from the capture's address.
 */
#include "qvTESTLogCapture.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvTEST {

// Shared by the capture and its appender, so the appender's sink stays valid for as long as
// log4cxx keeps the appender.
struct LogCapture::Sink {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<LogRecord> records;
};

namespace helpers = log4cxx::helpers;  // the object macros of log4cxx name it unqualified

class MemoryAppender : public log4cxx::AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(MemoryAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(MemoryAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(log4cxx::AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    MemoryAppender() = default;
    explicit MemoryAppender(std::shared_ptr<LogCapture::Sink> sink) : sink_(std::move(sink)) {}

    // The level comes from Level::toString, so a warning is stored as "WARN"; the record is built
    // before the lock is taken, so only the push and the notify run under it.
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        LogRecord record;
        log4cxx::LogString level;
        event->getLevel()->toString(level);
        record.level = level;
        record.logger = event->getLoggerName();
        record.message = event->getRenderedMessage();
        std::lock_guard<std::mutex> lock(sink_->mutex);
        sink_->records.push_back(std::move(record));
        sink_->changed.notify_all();
    }
    void close() override {}
    // No layout is needed because the message is taken already rendered from the event.
    bool requiresLayout() const override { return false; }

private:
    std::shared_ptr<LogCapture::Sink> sink_;
};

IMPLEMENT_LOG4CXX_OBJECT(MemoryAppender)

namespace {
// Unique among live captures because it is the object's address: a capture at 0x7f00 is named
// "qvTEST-capture-32512".
std::string appenderName(const void* self) { return "qvTEST-capture-" + std::to_string(reinterpret_cast<uintptr_t>(self)); }

// An empty level or logger matches any; an empty text matches every message, since find("")
// returns 0.
bool matches(const LogRecord& r, const std::string& level, const std::string& logger, const std::string& text) {
    return (level.empty() || r.level == level) && (logger.empty() || r.logger == logger) &&
           r.message.find(text) != std::string::npos;
}
}  // namespace

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    auto appender = std::make_shared<MemoryAppender>(sink_);
    appender->setName(appenderName(this));
    ::log4cxx::Logger::getRootLogger()->addAppender(appender);
}

LogCapture::~LogCapture() { ::log4cxx::Logger::getRootLogger()->removeAppender(appenderName(this)); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    return sink_->records;
}

// Unlike contains, the logger must match exactly: an empty logger selects only records whose
// logger name is empty.
std::vector<std::string> LogCapture::messages(const std::string& logger, const std::string& level) const {
    std::vector<std::string> result;
    for (const LogRecord& r : records()) {
        if (r.logger == logger && (level.empty() || r.level == level)) result.push_back(r.message);
    }
    return result;
}

bool LogCapture::contains(const std::string& level, const std::string& logger, const std::string& text) const {
    for (const LogRecord& r : records()) {
        if (matches(r, level, logger, text)) return true;
    }
    return false;
}

bool LogCapture::anyMessageContains(const std::string& text) const { return contains("", "", text); }

// The predicate is checked before sleeping, so a record logged earlier returns true at once; at
// time-out the predicate's last value is returned.
bool LogCapture::waitFor(const std::string& level, const std::string& logger, const std::string& text,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(sink_->mutex);
    return sink_->changed.wait_for(lock, timeout, [&] {
        for (const LogRecord& r : sink_->records) {
            if (matches(r, level, logger, text)) return true;
        }
        return false;
    });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->records.clear();
}

}  // namespace qvTEST
