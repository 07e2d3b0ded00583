/*
 * Turns recorded settings into OpenVPN's command line and configuration file. The setters only
 * store values in the shared Values object, where -1 for a number and an empty path mean "leave it
 * out". arguments first writes the configuration file, made of the template's text followed by the
 * text generatedText builds: cipher settings or the default CA, scripts, retry options and one
 * connection block per endpoint. It then returns the command line, or an empty list when the file
 * could not be written.
 */
#include "qvOVPNOptions.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <sstream>

#include "qvCORLog.h"
#include "qvOVPNCipherSettings.h"
#include "qvOVPNDataCiphers.h"
#include "qvOVPNPrivateFile.h"

namespace qvOVPN {

namespace {

// The template is ours (shipped with the product); the bound only keeps a wrong path (a
// device, a huge file) from eating the service's memory.
constexpr std::uintmax_t kMaxTemplateSize = 1024 * 1024;

// The CA file named when the cipher settings are used; it must sit in the cd folder, or those
// settings are left out.
constexpr char kCipherCertificate[] = "cipherca.crt";
constexpr char kDefaultCertificate[] = "ca.crt";

// OpenVPN's configuration quoting: double quotes, with backslash before '"' and '\'.
// Paths holding a line break cannot be written safely and are refused by the caller.
std::string configQuoted(const std::string& text) {
    // Example: a"b\c becomes "a\"b\\c", with each quote and backslash preceded by a backslash and
    // the whole wrapped in quotes.
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

bool hasLineBreak(const boost::filesystem::path& path) {
    // The explicit length of 3 keeps the NUL in the set of characters searched for; a plain
    // literal would end at it.
    return path.string().find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Fills content only on success; on failure it returns false and leaves the reason in error, which
// writeConfigFile then logs.
bool readTemplate(const boost::filesystem::path& file, std::string& content, std::string& error) {
    boost::system::error_code code;
    if (!boost::filesystem::is_regular_file(file, code)) {
        error = "template \"" + file.string() + "\" is not a readable file";
        return false;
    }
    const std::uintmax_t size = boost::filesystem::file_size(file, code);
    if (code || size > kMaxTemplateSize) {
        error = "template \"" + file.string() + "\" is larger than " + std::to_string(kMaxTemplateSize) + " bytes";
        return false;
    }
    std::ifstream input(file.string(), std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    if (!input) {
        error = "cannot read template \"" + file.string() + "\"";
        return false;
    }
    content = text.str();
    return true;
}

}  // namespace

// The number fields start at -1, meaning unset: commandLine and generatedText skip -1, so 0 is
// written as a real value.
struct Options::Values {
    Path cd, templateFile, configFile, cipherConfigFile, logFile, pidFile, downScript, upScript;
    qvNET::Endpoint managementEndpoint;
    bool managementClient = false;
    bool managementQueryPasswords = false;
    bool tlsExit = false;
    bool singleSession = false;
    int ping = -1;
    int pingExit = -1;
    int pingRestart = -1;
    int mute = -1;
    int handWindow = -1;
    int connectRetry = -1;
    int connectTimeout = -1;
    int connectRetryMax = -1;
    std::vector<qvNET::Endpoint> endpoints;
};

Options::Options() : values_(std::make_shared<Values>()) {}

void Options::setCd(const Path& folder) { values_->cd = folder; }
void Options::setTemplateFile(const Path& file) { values_->templateFile = file; }
void Options::setConfigFile(const Path& file) { values_->configFile = file; }
void Options::setCipherConfigFile(const Path& file) { values_->cipherConfigFile = file; }
void Options::setLogFile(const Path& file) { values_->logFile = file; }
void Options::setPidFile(const Path& file) { values_->pidFile = file; }
void Options::setDownScript(const Path& file) { values_->downScript = file; }
void Options::setUpScript(const Path& file) { values_->upScript = file; }
void Options::setManagementEndpoint(const qvNET::Endpoint& endpoint) { values_->managementEndpoint = endpoint; }
void Options::setManagementClient(bool on) { values_->managementClient = on; }
void Options::setManagementQueryPasswords(bool on) { values_->managementQueryPasswords = on; }
void Options::setTlsExit(bool on) { values_->tlsExit = on; }
void Options::setSingleSession(bool on) { values_->singleSession = on; }
void Options::setPing(int seconds) { values_->ping = seconds; }
void Options::setPingExit(int seconds) { values_->pingExit = seconds; }
void Options::setPingRestart(int seconds) { values_->pingRestart = seconds; }
void Options::setMute(int count) { values_->mute = count; }
void Options::setHandWindow(int seconds) { values_->handWindow = seconds; }
void Options::setConnectRetry(int seconds) { values_->connectRetry = seconds; }
void Options::setConnectTimeout(int seconds) { values_->connectTimeout = seconds; }
void Options::setConnectRetryMax(int count) { values_->connectRetryMax = count; }
void Options::setEndpoints(const std::vector<qvNET::Endpoint>& endpoints) { values_->endpoints = endpoints; }

// The file must exist before OpenVPN reads it through --config, so a failed write yields no
// arguments at all rather than a command line pointing at a stale or missing file.
std::vector<std::string> Options::arguments() const {
    if (!writeConfigFile()) return {};
    return commandLine();
}

std::vector<std::string> Options::commandLine() const {
    const Values& v = *values_;
    std::vector<std::string> list;
    // An empty path adds neither the option nor its value.
    auto addPath = [&list](const char* option, const Path& path) {
        if (path.empty()) return;
        list.push_back(option);
        list.push_back(path.string());
    };
    auto addNumber = [&list](const char* option, int value) {
        if (value == -1) return;
        list.push_back(option);
        list.push_back(std::to_string(value));
    };
    addPath("--cd", v.cd);
    addPath("--config", v.configFile);
    addPath("--log", v.logFile);
    addPath("--writepid", v.pidFile);
    if (v.managementEndpoint.port() != 0) {
        list.push_back("--management");
        list.push_back(v.managementEndpoint.address().toString());
        list.push_back(std::to_string(v.managementEndpoint.port()));
    }
    if (v.managementQueryPasswords) list.push_back("--management-query-passwords");
    if (v.managementClient) list.push_back("--management-client");
    if (v.singleSession) list.push_back("--single-session");
    addNumber("--ping", v.ping);
    addNumber("--ping-restart", v.pingRestart);
    addNumber("--ping-exit", v.pingExit);
    addNumber("--mute", v.mute);
    return list;
}

std::string Options::generatedText() const {
    const Values& v = *values_;
    std::string text;

    // Without a cipher file, cipher keeps its default-constructed value, and the default CA is
    // written below.
    CipherFile cipher;
    if (!v.cipherConfigFile.empty()) cipher = readCipherFile(v.cipherConfigFile, v.cd);
    if (cipher.status == CipherFileStatus::Refused) {
        QV_LOG_WARN(kLog, "Ignoring cipher settings \"" << v.cipherConfigFile.string() << "\": " << cipher.reason);
    }
    // The cipher settings name the deployment's CA file for them; where it placed none (it is
    // installed only when present), OpenVPN would stop on the missing file at every user's start.
    boost::system::error_code error;
    // The certificate is looked for in the cd folder, which is where OpenVPN resolves the relative
    // "ca" name.
    if (cipher.status == CipherFileStatus::Accepted && !boost::filesystem::is_regular_file(v.cd / kCipherCertificate, error)) {
        QV_LOG_WARN(kLog, "Leaving the cipher settings \"" << v.cipherConfigFile.string() << "\" out: the deployment placed no \""
                                                          << kCipherCertificate << "\" beside the template (OpenVPN would stop "
                                                          << "on the missing file); the tunnel uses the default settings");
        // Resetting cipher sends generation down the default-CA branch below, as if no cipher file
        // were set.
        cipher = CipherFile{};
    }
    // One line for the whole file, however many lines it drops: the file is anyone's of the
    // service group, and this runs at every start, whoever starts.
    if (!cipher.dropped.empty()) QV_LOG_WARN(kLog, droppedLinesWarning(v.cipherConfigFile.string(), cipher.dropped));
    if (cipher.status == CipherFileStatus::Accepted) {
        // The cipher file's own lines come first, then its CA, so the CA line follows the content
        // even when that content does not end in a line break.
        text += cipher.content + "\n" + "ca " + kCipherCertificate + "\n";
        // OpenVPN 2.6 ignores "cipher" when it negotiates the data channel cipher, so a
        // server that accepts only the cipher discovery named would refuse us ("no shared
        // cipher"). The cipher joins OpenVPN's own negotiable ones where OpenVPN supports it
        // (qvOVPNDataCiphers.h): an unsupported name would stop OpenVPN before it starts.
        if (!cipher.cipher.empty()) {
            const std::string list = dataCiphers(cipher.cipher);
            // dataCiphers gives an empty list for a cipher OpenVPN cannot negotiate, and then no
            // data-ciphers line is written.
            if (!list.empty()) text += "data-ciphers " + list + "\n";
        }
    } else {
        // The leading line break keeps "ca" off the last line of a template that lacks a final
        // line break.
        text += std::string("\n") + "ca " + kDefaultCertificate + "\n";
    }

    if (v.tlsExit) text += "tls-exit\n";
    if (v.handWindow != -1) text += "hand-window " + std::to_string(v.handWindow) + "\n";
    // ignore-unknown-option must come before block-outside-dns so that an OpenVPN that does not
    // know the option (it exists only on Windows) goes on instead of stopping.
    text += "ignore-unknown-option block-outside-dns\n";
    text += "block-outside-dns\n";
    if (!v.downScript.empty() || !v.upScript.empty()) {
        // OpenVPN runs user-defined scripts such as up and down only at script-security 2 or
        // higher.
        text += "script-security 2\n";
        if (!v.downScript.empty()) text += "down " + configQuoted(v.downScript.string()) + "\n";
        if (!v.upScript.empty()) text += "up " + configQuoted(v.upScript.string()) + "\n";
    }
    // Written globally only when there are endpoints; TCP connection blocks repeat it inside each
    // block below.
    if (v.connectRetryMax != -1 && !v.endpoints.empty()) {
        text += "connect-retry-max " + std::to_string(v.connectRetryMax) + "\n";
    }

    // Each endpoint becomes one <connection> block; an endpoint that is neither TCP nor UDP gets
    // no proto line.
    for (const qvNET::Endpoint& endpoint : v.endpoints) {
        text += "\n<connection>\n";
        text += "remote " + endpoint.address().toString() + "\n";
        text += "port " + std::to_string(endpoint.port()) + "\n";
        if (endpoint.protocol() == qvNET::Endpoint::kProtocolTCP) {
            text += "proto tcp-client\n";
            if (v.connectRetry != -1) text += "connect-retry " + std::to_string(v.connectRetry) + "\n";
            if (v.connectTimeout != -1) text += "connect-timeout " + std::to_string(v.connectTimeout) + "\n";
            if (v.connectRetryMax != -1) text += "connect-retry-max " + std::to_string(v.connectRetryMax) + "\n";
        } else if (endpoint.protocol() == qvNET::Endpoint::kProtocolUDP) {
            text += "proto udp\n";
        }
        text += "</connection>\n";
    }
    return text;
}

// Checks run in order: a configuration path must be set, no script path may hold a line break
// (configQuoted cannot write one safely), and the template must be readable. The first failure is
// the one reported.
bool Options::writeConfigFile() const {
    const Values& v = *values_;
    std::string error;
    std::string content;
    if (v.configFile.empty()) {
        error = "no configuration file is set";
    } else if (hasLineBreak(v.downScript) || hasLineBreak(v.upScript)) {
        error = "a script path holds a line break";
    } else if (v.templateFile.empty() || readTemplate(v.templateFile, content, error)) {
        content += generatedText();
        // Only error is checked afterwards, so a failed write must report itself through error to
        // be noticed.
        writePrivateFile(v.configFile, content, error);
    }
    if (!error.empty()) {
        QV_LOG_ERROR(kLog, "Cannot write the OpenVPN configuration \"" << v.configFile.string() << "\": " << error);
        return false;
    }
    return true;
}

}  // namespace qvOVPN
