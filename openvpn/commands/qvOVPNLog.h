#pragma once
// Writes OpenVPN's own log lines into this program's log, under the logger "<openvpn>", so
// they stand beside the program's messages yet apart from them (the log pattern's logger
// column shows the name; a log configuration can give the logger its own level or appender).
//
// The level comes from the first of OpenVPN's flags that is set, in the order F (FATAL),
// N (ERROR), I (INFO), W (WARN), D (DEBUG); a line without any of them goes to DEBUG. Only
// the message is written, without OpenVPN's time and flags.
//
// The lines are OpenVPN's in the log's budget (qvCORUidLogLimit.h), not charged to whoever
// started the tunnel: anyone who reaches OpenVPN's port can make it log. The runner writes them
// through qvOVPN::LogRepeats, which counts a line that keeps coming.
#include "qvOVPNModelLogLine.h"

namespace qvOVPN {

// The name of the logger that carries OpenVPN's lines.
inline constexpr char kOpenVPNLogger[] = "<openvpn>";

void log(const Model::Log::Line& line);

}  // namespace qvOVPN
