#pragma once
// "signal SIGTERM" and its kin: asks OpenVPN to act as if it had received the signal.
// OpenVPN answers "SUCCESS: signal SIGTERM thrown" and, for SIGTERM, then ends.
#include "qvOVPNCommandPromisedCommand.h"

namespace qvOVPN {
namespace Command {

class Signal : public PromisedCommand {
public:
    // The values travel as these numbers; the names are OpenVPN's. The underlying type is
    // fixed, so a number from outside (a command's field, a cast) is still a valid Value.
    enum Value : int { Hup = 0, Term = 1, Usr1 = 2, Usr2 = 3 };

    explicit Signal(Value value);
    // "signal " + SIGHUP, SIGTERM, SIGUSR1 or SIGUSR2; "signal " alone for any other value.
    std::string text() const override;
    Value value() const { return value_; }

    // The name OpenVPN knows the value by, or an empty text.
    static std::string name(Value value);

private:
    Value value_;
};

}  // namespace Command
}  // namespace qvOVPN
