#pragma once
// qvNET::Unbound: the six libunbound calls the validating resolver makes, behind a narrow
// interface. Unbound::system() forwards to the real library; tests hand the resolver a
// stand-in that plays the library's answers (return code, havedata, secure, data entries)
// without sending a single query.
//
// The contract is libunbound's own: a context from createContext() is used by one thread
// at a time and ends with deleteContext(); a result filled by resolve() ends with
// freeResult(). Implementations must be callable from any thread.
#include <memory>
#include <string>

struct ub_ctx;
struct ub_result;

namespace qvNET {

class Unbound {
public:
    virtual ~Unbound() = default;

    virtual ub_ctx* createContext() = 0;                                          // ub_ctx_create
    virtual int addTrustAnchorFile(ub_ctx* context, const std::string& path) = 0;  // ub_ctx_add_ta_autr
    virtual int setOption(ub_ctx* context, const std::string& option,              // ub_ctx_set_option
                          const std::string& value) = 0;
    virtual int resolve(ub_ctx* context, const std::string& name, int type,        // ub_resolve
                        int rrClass, ub_result** result) = 0;
    virtual void freeResult(ub_result* result) = 0;                                // ub_resolve_free
    virtual void deleteContext(ub_ctx* context) = 0;                               // ub_ctx_delete

    // The real library, shared by every resolver of the process.
    static std::shared_ptr<Unbound> system();
};

}  // namespace qvNET
