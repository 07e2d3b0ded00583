#pragma once
// The VPN updater's logger (the package unpacking, the unpack task, the update check task, the
// parameter file): "vpn-updater".
#include "qvCORLog.h"

namespace qvUP {
namespace VPN {
inline constexpr char kLog[] = "vpn-updater";
}  // namespace VPN
}  // namespace qvUP
