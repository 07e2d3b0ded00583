#pragma once
// The application information of the current VPN connection, process-wide.
//
// The runner's start stores the record the start request built (OpenVPN's program, template,
// cipher file and generated configuration for this connection); the end of the management
// conversation clears it; the connect task reads OpenVPN's paths from it, falling back to the
// program's own record (qvAI::AppInfo::instance()) when the slot is empty.
//
// Threads: any; a small mutex of its own guards the slot. It is a leaf: taken last (the runner
// and the connect task call in with their own mutex held) and nothing is called under it.
#include <optional>

#include "qvAIAppInfo.h"

namespace qvVPN {

void setConnectionAppInfo(const qvAI::AppInfo& info);
void clearConnectionAppInfo();
// The connection's record, else the program's own, else none.
std::optional<qvAI::AppInfo> connectionAppInfo();

}  // namespace qvVPN
