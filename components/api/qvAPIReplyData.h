#pragma once
// The "data" object of a web-API reply, as every request with body data reads it first.
#include <yajl/yajl_tree.h>

#include "qvAPIRequest.h"

namespace qvAPI {

// The reply's "data" object; null when it is missing, not an object or has no members, after
// ERROR "Invalid response. Data object could not be found or is empty." on the given logger.
yajl_val replyData(const JSONTree& reply, const char* logger);

}  // namespace qvAPI
