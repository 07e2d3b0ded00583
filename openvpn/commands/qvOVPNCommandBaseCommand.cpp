/*
 * Completion paths of a management command: each sets the flags before onComplete, so a subclass
 * hook already sees the final isComplete and hasFailed.
 */
#include "qvOVPNCommandBaseCommand.h"

#include "qvCORLog.h"

namespace qvOVPN {
namespace Command {

BaseCommand::~BaseCommand() = default;

std::string BaseCommand::loggedText() const { return text(); }

void BaseCommand::setComplete() {
    complete_ = true;
    onComplete();
}

// cancel runs while both flags are still clear, letting a subclass settle its waiter before
// onComplete sees the failure.
void BaseCommand::abort() {
    cancel();
    complete_ = true;
    failed_ = true;
    onComplete();
}

void BaseCommand::setError(const std::string& error) {
    QV_LOG_WARN(kLog, "'" << loggedText() << "' had error '" << error << "'");
    onError(error);
    complete_ = true;
    failed_ = true;
    onComplete();
}

void BaseCommand::onError(const std::string&) {}

void BaseCommand::onComplete() {}

void BaseCommand::cancel() {}

}  // namespace Command
}  // namespace qvOVPN
