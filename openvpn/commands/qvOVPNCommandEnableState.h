#pragma once
// "state on" / "state off": switches OpenVPN's real-time ">STATE:" messages.
// OpenVPN answers "SUCCESS: real-time state notification set to ON".
#include "qvOVPNCommandPromisedCommand.h"

namespace qvOVPN {
namespace Command {

class EnableState : public PromisedCommand {
public:
    explicit EnableState(bool on);
    std::string text() const override;

private:
    bool on_;
};

}  // namespace Command
}  // namespace qvOVPN
