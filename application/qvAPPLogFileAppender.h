#pragma once
// qvAPP::LogFileAppender: the programs' rolling log file (log4cxx's rolling file appender) that
// can share its files with a group. Given a group, every log file it opens, the one it starts
// with and each new one after a roll-over, becomes readable by that group:
//
//     <name>.log      0640 <program's user>:<group>     (the umask of 077 makes it 0600)
//     <name>.log.1    the file before the last roll-over, as it was
//
// The service shares its log with the service group, so that the desktop user's client can put
// it into the troubleshooting archive; the log holds no secret (secrets are masked where they
// enter the logging path). Without a group (the client's own log) the files stay as the umask
// makes them.
//
// The file is changed by descriptor, opened without following a link, and only when it is a
// plain file; a failure leaves it private and is reported on log4cxx's own error log (logging
// through the appender here would reenter it). Runs on the thread that writes the log line that
// rolls the file over, under the appender's lock.
#include <sys/types.h>

#include <log4cxx/rolling/rollingfileappender.h>

namespace qvAPP {

class LogFileAppender : public log4cxx::rolling::RollingFileAppender {
public:
    // kNoGroup: the files are not shared.
    static constexpr gid_t kNoGroup = static_cast<gid_t>(-1);
    static constexpr mode_t kSharedMode = 0640;

    explicit LogFileAppender(gid_t group = kNoGroup) : group_(group) {}

protected:
    log4cxx::helpers::WriterPtr createWriter(log4cxx::helpers::OutputStreamPtr& os) override;

private:
    gid_t group_;
};

}  // namespace qvAPP
