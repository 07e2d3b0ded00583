/*
 * Answers every URL with a fresh shared copy of the one stored proxy.
 */
#include "qvNETProxyConfig.h"

namespace qvNET {

std::vector<ProxyPtr> FixedProxyConfig::proxiesFor(const std::string&) const {
    return {std::make_shared<Proxy>(proxy_)};
}

}  // namespace qvNET
