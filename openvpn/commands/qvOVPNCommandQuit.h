#pragma once
// "quit": ends the management session. OpenVPN answers by closing the connection, so the
// command never completes; the interface drops it when the connection ends.
#include "qvOVPNCommandBaseCommand.h"

namespace qvOVPN {
namespace Command {

class Quit : public BaseCommand {
public:
    void processLine(const std::string& line) override;
    std::string text() const override;
};

}  // namespace Command
}  // namespace qvOVPN
