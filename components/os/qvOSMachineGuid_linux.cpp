/*
 * Returns the first non-blank first line among the given files, tried in order and trimmed of
 * spaces, tabs, CR and LF.
 */
#include <fstream>

#include "qvOSMachineGuid.h"

namespace qvOS {
namespace {

// An identifier is 32 digits; anything much longer is not one, so reading stops there.
constexpr size_t kMaxLine = 256;

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string machineGuidFrom(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::string line(kMaxLine, '\0');
        // At most 255 bytes are taken, so a longer line is used only in part.
        in.getline(&line[0], static_cast<std::streamsize>(line.size()));
        line.resize(static_cast<size_t>(in.gcount()));
        // gcount counts the consumed newline, and getline filled its slot with a NUL, so the text
        // is cut at the first NUL.
        line = trimmed(line.substr(0, line.find('\0')));
        if (!line.empty()) return line;
    }
    return std::string();
}

std::string machineGuid() { return machineGuidFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

}  // namespace qvOS
