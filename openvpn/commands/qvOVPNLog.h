#pragma once
// Writes OpenVPN's own log lines into this program's log, under the logger "<openvpn>"
// (qvOVPN::kOpenVPNLogger), so they stand beside the program's messages yet apart from them (the
// log pattern's logger column shows the name; a log configuration can give the logger its own
// level or appender).
//
// The level comes from the first of OpenVPN's flags that is set, in the order F (FATAL),
// N (ERROR), I (INFO), W (WARN), D (DEBUG); a line without any of them goes to DEBUG. Only
// the message is written, without OpenVPN's time and flags.
//
// The lines are OpenVPN's in the log's budget (qvCORLogBudget.h), charged to the tunnels of whoever
// started it, never as that user's own lines: anyone who reaches OpenVPN's port can make it log.
// Lines that differ only in their numbers and addresses are folded there: a line that keeps
// coming is counted, not repeated.
#include "qvOVPNModelLogLine.h"

namespace qvOVPN {

void log(const Model::Log::Line& line);

}  // namespace qvOVPN
