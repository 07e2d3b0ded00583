/*
 * Writes the installer parameter file as a metafile of "key|value" lines and reads the monitor
 * port back from one. write emits the keys in a fixed order, the optional ones only when set, and
 * returns false when the writer fails to save. monitorPort parses the file, collects every
 * two-field line with the port list key and accepts exactly one value of the form "<port>,". An
 * empty returned text means success; any other text says why reading failed.
 */
#include "qvUPVPNParameterFile.h"

#include <vector>

#include "qvUPVPNLog.h"
#include "qvUPVPNMetafileParser.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"

namespace qvUP {
namespace VPN {

namespace {

constexpr uint32_t kLargestPort = 65535;

// "<port>," with a port of 1 to 65535 written in decimal digits only (no sign, no blank).
bool readPortValue(const std::string& value, uint16_t& port) {
    // One to five digits plus the comma, so the number stays at most 99999 and cannot overflow;
    // "8080," passes, "8080" does not.
    if (value.size() < 2 || value.size() > 6 || value.back() != ',') return false;
    uint32_t number = 0;
    for (size_t i = 0; i + 1 < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        number = number * 10 + static_cast<uint32_t>(value[i] - '0');
    }
    // "0," and "99999," are both refused here.
    if (number == 0 || number > kLargestPort) return false;
    port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

bool ParameterFile::write(const boost::filesystem::path& file, const Values& values) {
    MetafileWriter writer(file);
    // A key or value holding '|', '#', CR, LF or NUL makes the writer refuse it and save return
    // false.
    const auto line = [&writer](const std::string& key, const std::string& value) {
        writer.addField(key).addField(value).endLine();
    };
    line(Layout::kOldVersionKey, values.oldVersion);
    if (values.newVersion) line(Layout::kNewVersionKey, *values.newVersion);
    line(Layout::kUpdatePackageKey, values.updateFolder.string());
    if (!values.restartUIBinary.empty()) line(Layout::kRestartUIBinaryKey, values.restartUIBinary.string());
    line(Layout::kServiceBinaryKey, values.serviceBinary.string());
    // Each key is written exactly as it appears in the map.
    for (const auto& entry : values.paths) line(entry.first, entry.second.string());  // std::map: ascending keys
    // Port 8080 is written as "8080,", the form readPortValue expects.
    if (values.port) line(Layout::kPortListKey, std::to_string(*values.port) + ",");
    if (!writer.save()) {
        QV_LOG_ERROR(kLog, "Error saving installer parameter metafile.");
        return false;
    }
    return true;
}

std::string ParameterFile::monitorPort(const boost::filesystem::path& file, uint16_t& port) {
    std::vector<std::string> values;
    MetafileParser parser(file);
    // Always answers ParseOk, so every line is read; lines with another key or field count are
    // ignored.
    parser.connectFields([&values](const std::vector<std::string>& fields) {
        if (fields.size() == 2 && fields[0] == Layout::kPortListKey) values.push_back(fields[1]);
        return MetafileParser::ParseOk;
    });
    // The handler never answers an error, so ParseError here means no line could be read.
    if ((parser.parse() & MetafileParser::ParseError) != 0) return "the parameter file does not read";
    if (values.empty()) return std::string("the parameter file has no ") + Layout::kPortListKey + " line";
    if (values.size() > 1) return std::string("the parameter file has more than one ") + Layout::kPortListKey + " line";
    // `port` is set only when the value passes.
    if (!readPortValue(values.front(), port)) return "the parameter file's monitor port is not one port number";
    return {};
}

}  // namespace VPN
}  // namespace qvUP
