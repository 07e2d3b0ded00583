#pragma once
// Everything that crosses the link between client and service is a command: a request (start
// the VPN, save the accounts) or a notification (connected, state changed). One message on
// the link carries exactly one command, serialized as one document whose type name (for
// instance "com.quenvar.vpn.command.Start") names the concrete class.
//
// Ownership: a command read from a message is owned by a shared pointer to Command and
// destroyed through the virtual destructor; a command built for sending is an ordinary local
// object. Threads: a command is read, performed and answered on the thread that received it.
namespace qvIPC {

class Responder;

class Command {
public:
    virtual ~Command() = default;
    // Carries the command out in the receiving program. A request with an answer builds the
    // answer (another command) and calls responder.respond. Must not block the caller's thread.
    virtual void doPerform(Responder& responder) = 0;
};

}  // namespace qvIPC
