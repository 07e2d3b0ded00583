#pragma once
// Every wait of the VPN runner and its connect task has a deadline; these are they.
//
//   wait                                                     deadline
//   start: the management interface begins to listen         kManagementStartDeadline
//   connect task: OpenVPN connects or gives up               setting QV_VPN_CONNECT_TIMEOUT_MS
//   stop (no limit) / cancel: the conversation is over       setting QV_VPN_STOP_TIMEOUT_MS
//   after that deadline, OpenVPN killed: the conversation    kAfterKillDeadline
//   OpenVPN exits once its management connection ended      kOpenVPNExitGrace, then it is killed
//   cancel: OpenVPN exits after the conversation is over     kCancelExitGrace, then it is killed
//   connect task: the runner has taken over a tunnel that    kHandOverDeadline
//     is up (the management thread waits for it)
//   connect task: OpenVPN still runs before it connected     polled every kEarlyExitPoll
//   the runner goes: the update attempt under way ends       kUpdateStopDeadline, then it is
//                                                            left behind (qvVPNUpdateSlot.h)
#include <chrono>

#include "qvCORSettings.h"

namespace qvVPN {

// Listening on a loopback port takes microseconds; this only guards against a thread that
// never got to run.
inline constexpr std::chrono::milliseconds kManagementStartDeadline{10000};
inline constexpr std::chrono::milliseconds kOpenVPNExitGrace{10000};
inline constexpr std::chrono::milliseconds kCancelExitGrace{2000};
// Taking the tunnel over is a few assignments under the runner's lock.
inline constexpr std::chrono::milliseconds kHandOverDeadline{5000};
// A killed OpenVPN's connection ends at once; the conversation ends right after.
inline constexpr std::chrono::milliseconds kAfterKillDeadline{5000};

// An update attempt gives up at its next step once the runner goes (its reading of the client's
// files at once: the reading child is killed, whatever its file system does); one held by
// something else that does not return in time (the update API's request, which ends only at its
// stall deadline) is left behind after this.
inline constexpr std::chrono::milliseconds kUpdateStopDeadline{3000};

// How often a connect task looks whether OpenVPN is still there before it reached the
// management port (an OpenVPN that refuses its configuration exits at once, unheard).
inline constexpr std::chrono::milliseconds kEarlyExitPoll{20};

// OpenVPN's own timers for every attempt, in seconds, and how many times a first attempt tries
// each server before the connect task gives it up. Fixed for the product; tests that must see
// an outage and a reconnection on a real server shorten them.
struct OpenVPNTimers {
    int handWindow = 15;
    int ping = 10;
    int pingRestart = 15;
    int connectRetry = 3;
    int connectTimeout = 12;
    int triesPerServer = 2;
};
OpenVPNTimers openVPNTimers();
void setOpenVPNTimers(const OpenVPNTimers& timers);

// A millisecond setting; its default when the value is not a positive number (logged at WARN).
std::chrono::milliseconds settingMilliseconds(qvCOR::Setting setting);

}  // namespace qvVPN
