/*
 * Sends a built request on the calling thread; a null request gets no response.
 */
#include "qvAPIResponder.h"

namespace qvAPI {

qvNET::HttpResponsePtr NetworkResponder::send(const qvNET::HttpRequestPtr& request) {
    return request ? request->perform() : nullptr;
}

}  // namespace qvAPI
