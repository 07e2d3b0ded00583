/*
 * Clones a GET through its copy constructor, which adds nothing to the base copy.
 */
#include "qvNETHttpGetRequest.h"

namespace qvNET {

std::shared_ptr<HttpRequest> HttpGetRequest::clone() const {
    return std::shared_ptr<HttpRequest>(new HttpGetRequest(*this));
}

}  // namespace qvNET
