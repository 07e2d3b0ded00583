#pragma once
// qvOS::machineGuid: the machine's identifier, the text the device fingerprint is built from.
//
// On this system it is the first line of /etc/machine-id (systemd's identifier, 32
// lower-case hexadecimal digits), else of /var/lib/dbus/machine-id, with surrounding blanks
// removed; a missing, unreadable or empty file passes on to the next; an empty text when
// none gives one. Nothing is logged. Stateless; any thread.
#include <string>
#include <vector>

namespace qvOS {

std::string machineGuid();
// The same over the given files, tried in order (tests).
std::string machineGuidFrom(const std::vector<std::string>& files);

}  // namespace qvOS
