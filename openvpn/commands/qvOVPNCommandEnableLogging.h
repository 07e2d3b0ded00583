#pragma once
// "log on" / "log off": switches OpenVPN's real-time ">LOG:" messages (its own log lines).
// OpenVPN answers "SUCCESS: real-time log notification set to ON".
#include "qvOVPNCommandPromisedCommand.h"

namespace qvOVPN {
namespace Command {

class EnableLogging : public PromisedCommand {
public:
    explicit EnableLogging(bool on);
    std::string text() const override;

private:
    bool on_;
};

}  // namespace Command
}  // namespace qvOVPN
