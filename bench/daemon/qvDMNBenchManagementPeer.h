#pragma once
// The quickest management peer a bare OpenVPN can have, as the benchmark's lower bound: it
// listens on 127.0.0.1 (a port the system picks), takes OpenVPN's one connection
// ("--management-client"), answers the credential request with "state on", the user name and
// the password in one write, and waits for ">STATE:...,CONNECTED". Unlike the tests'
// ManagementDriver it sets TCP_NODELAY and re-arms TCP_QUICKACK after every read, so neither
// side's small lines wait for a delayed ACK.
//
// One thread uses a peer. Blocking calls with a time-out; the socket is made in the network
// namespace of the constructing thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace qvDMNBench {

class ManagementPeer {
public:
    ManagementPeer();  // throws std::runtime_error when the socket cannot be set up
    ~ManagementPeer();
    ManagementPeer(const ManagementPeer&) = delete;
    ManagementPeer& operator=(const ManagementPeer&) = delete;

    int port() const { return port_; }
    // Accepts OpenVPN, logs in and returns at CONNECTED; false on time-out, a refused login, a
    // fatal message or the end of the connection (transcript() tells which).
    bool logIn(const std::string& user, const std::string& password, std::chrono::milliseconds timeout);
    // Writes the line (or lines) and "\n".
    bool send(const std::string& line);
    const std::string& transcript() const { return transcript_; }
    // When OpenVPN's connection was accepted, its credential request read and its CONNECTED read.
    struct Times {
        std::chrono::steady_clock::time_point accepted, passwordRequest, connected;
    };
    const Times& times() const { return times_; }

private:
    bool readLine(std::string& line, std::chrono::steady_clock::time_point deadline);

    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::string pending_;
    std::string transcript_;
    Times times_;
};

}  // namespace qvDMNBench
