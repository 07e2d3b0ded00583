#pragma once
// The smallest useful peer of OpenVPN's management interface, for tests that run a real
// OpenVPN with "--management 127.0.0.1 <port>" and "--management-client": it listens, takes
// OpenVPN's one connection, and reads and writes lines over a plain socket. It is a test tool,
// not the product's management interface: no state machine, no queue, blocking calls with
// time-outs.
//
// The listening socket is made in the network namespace of the thread that constructs the
// driver; a test whose client OpenVPN runs in the rig's client namespace constructs it inside
// OpenVPNRig::runInClientNamespace.
//
//     qvTEST::ManagementDriver driver;                  // 127.0.0.1, a port the system picks
//     ... start OpenVPN with --management 127.0.0.1 driver.port() --management-client ...
//     ASSERT_TRUE(driver.accept(std::chrono::seconds(10)));
//     ASSERT_TRUE(driver.logIn("user", "secret"));      // answers >PASSWORD, waits for CONNECTED
//     driver.send("signal SIGTERM");
//
// OpenVPN ends its lines with "\r\n"; the driver hands them out without the line end and
// keeps every line it read in transcript(). One thread uses a driver.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvTEST {

// A listening TCP socket on 127.0.0.1 at a port the system chooses (stored in *port), where
// OpenVPN's management connection is to arrive. Throws std::runtime_error naming `what`.
int listenForManagement(uint16_t* port, const char* what);

class ManagementDriver {
public:
    ManagementDriver();  // throws std::runtime_error when the socket cannot be set up
    ~ManagementDriver();
    ManagementDriver(const ManagementDriver&) = delete;
    ManagementDriver& operator=(const ManagementDriver&) = delete;

    int port() const { return port_; }
    bool accept(std::chrono::milliseconds timeout);
    // Writes the line and "\n".
    bool send(const std::string& line);
    // The next line, or false on time-out or when OpenVPN closed the connection.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads until a line holding the text arrives (true, the line in *found) or time-out/end.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout, std::string* found = nullptr);
    // Answers OpenVPN's user name and password request (after switching state messages on)
    // and waits for the CONNECTED state. False on time-out, on a failed login, or at the end.
    bool logIn(const std::string& user, const std::string& password,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool closedByPeer() const { return closed_; }
    const std::vector<std::string>& transcript() const { return transcript_; }
    std::string transcriptText() const;

    // A value in the management interface's quoting: double quotes, backslash before '"'
    // and '\'.
    static std::string quote(const std::string& value);

private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    bool closed_ = false;
    std::string pending_;
    std::vector<std::string> transcript_;
};

}  // namespace qvTEST
