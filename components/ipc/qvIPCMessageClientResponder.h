#pragma once
// The client program's responder: answers go to the service through the message client. The
// service is the client's only peer, so broadcast sends the same way.
//
// Lives for one received message on the message client's io thread; the message client
// outlives it.
#include "qvIPCResponder.h"

namespace qvIPC {

class MessageClient;

class MessageClientResponder : public Responder {
public:
    MessageClientResponder(MessageClient& client, CommandWriteFunction writer);

    void send(const std::string& text) override;
    void broadcast(const std::string& text) override;

private:
    MessageClient& client_;
};

}  // namespace qvIPC
