#pragma once
// Captures log records in memory for the life of the object, so tests can assert on the exact
// texts the programs log. Attached to the root logger; thread-safe.
//
//     qvTEST::LogCapture log;
//     ... code under test ...
//     EXPECT_TRUE(log.contains("WARN", "ipc", "Message too long"));
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qvTEST {

struct LogRecord {
    std::string level;    // "TRACE", "DEBUG", "INFO", "WARN", "ERROR" or "FATAL"
    std::string logger;   // the logger's full name
    std::string message;  // the rendered message
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Messages of one logger (any level when level is empty), in order.
    std::vector<std::string> messages(const std::string& logger, const std::string& level = "") const;
    // True when a record of that level and logger holds the text (empty level or logger: any).
    bool contains(const std::string& level, const std::string& logger, const std::string& text) const;
    // True when any record's message holds the text.
    bool anyMessageContains(const std::string& text) const;
    // Waits until contains(...) holds or the time-out passes.
    bool waitFor(const std::string& level, const std::string& logger, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clear();

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace qvTEST
