#pragma once
// A command that OpenVPN answers with one line:
//
//     SUCCESS: <text>     the command completes (onSuccess gets <text>)
//     ERROR: <text>       the command completes as failed (setError gets <text>)
//
// Any other line leaves the command waiting for its reply.
#include "qvOVPNCommandBaseCommand.h"

namespace qvOVPN {
namespace Command {

class SingleLineCommand : public BaseCommand {
public:
    void processLine(const std::string& line) override;

protected:
    virtual void onSuccess(const std::string& text);
};

}  // namespace Command
}  // namespace qvOVPN
