#pragma once
// Sources of proxies. A configuration answers, for a URL, with the proxies to use in order of
// preference; an empty list or an empty entry means a direct connection. Requests use only
// the first entry.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvNETProxy.h"

namespace qvNET {

// Called on the transferring thread when a proxy answers 407: fills the pointer when it has
// credentials for that proxy, leaves it empty otherwise. An empty provider is allowed.
using ProxyCredentialsProvider = std::function<void(const Proxy&, std::shared_ptr<ProxyCredentials>&)>;

class ProxyConfig {
public:
    virtual ~ProxyConfig() = default;
    virtual std::vector<ProxyPtr> proxiesFor(const std::string& url) const = 0;
};

// Always the same proxy, whatever the URL.
class FixedProxyConfig : public ProxyConfig {
public:
    explicit FixedProxyConfig(const Proxy& proxy) : proxy_(proxy) {}
    std::vector<ProxyPtr> proxiesFor(const std::string& url) const override;

private:
    Proxy proxy_;
};

using ProxyConfigPtr = std::shared_ptr<ProxyConfig>;

}  // namespace qvNET
