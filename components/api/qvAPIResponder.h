#pragma once
// qvAPI::Responder: how a web-API request reaches the network. NetworkResponder performs the
// HTTP request (blocking, on the calling thread); tests put a fake in its place.
#include "qvNETHttpRequest.h"

namespace qvAPI {

class Responder {
public:
    virtual ~Responder() = default;
    // The response, or an empty pointer when the transfer could not be set up.
    virtual qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr& request) = 0;
};

class NetworkResponder : public Responder {
public:
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr& request) override;
};

}  // namespace qvAPI
