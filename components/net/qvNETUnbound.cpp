/*
 * Supplies the real libunbound behind the Unbound interface. Each override of the local
 * SystemUnbound passes its arguments straight to the matching library function, turning strings
 * into C strings with c_str(), and returns the library's result unchanged.
 */
#include "qvNETUnbound.h"

#include <unbound.h>

namespace qvNET {
namespace {

class SystemUnbound : public Unbound {
public:
    ub_ctx* createContext() override { return ub_ctx_create(); }
    int addTrustAnchorFile(ub_ctx* context, const std::string& path) override {
        return ub_ctx_add_ta_autr(context, path.c_str());
    }
    int setOption(ub_ctx* context, const std::string& option, const std::string& value) override {
        return ub_ctx_set_option(context, option.c_str(), value.c_str());
    }
    int resolve(ub_ctx* context, const std::string& name, int type, int rrClass, ub_result** result) override {
        return ub_resolve(context, name.c_str(), type, rrClass, result);
    }
    void freeResult(ub_result* result) override { ub_resolve_free(result); }
    void deleteContext(ub_ctx* context) override { ub_ctx_delete(context); }
};

}  // namespace

std::shared_ptr<Unbound> Unbound::system() {
    // As a function-local static, the instance is built once, on the first call, in a thread-safe
    // way, and every caller gets the same object.
    static const std::shared_ptr<Unbound> instance = std::make_shared<SystemUnbound>();
    return instance;
}

}  // namespace qvNET
