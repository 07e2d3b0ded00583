/*
 * Routes a responder's answers to the service through the shared MessageClient; send and broadcast
 * both call its send, ignoring its false result.
 */
#include "qvIPCMessageClientResponder.h"

#include "qvIPCMessageClient.h"

namespace qvIPC {

MessageClientResponder::MessageClientResponder(MessageClient& client, CommandWriteFunction writer)
    : Responder(std::move(writer)), client_(client) {}

void MessageClientResponder::send(const std::string& text) { client_.send(text); }

void MessageClientResponder::broadcast(const std::string& text) { client_.send(text); }

}  // namespace qvIPC
