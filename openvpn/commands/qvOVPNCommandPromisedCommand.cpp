/*
 * Settles the shared future once from the base command's hooks: false on an error, a
 * Model::Exception on cancel, true on a plain completion.
 */
#include "qvOVPNCommandPromisedCommand.h"

#include "qvOVPNModelException.h"

namespace qvOVPN {
namespace Command {

PromisedCommand::PromisedCommand() : future_(promise_.get_future().share()) {}

template <typename Fulfil>
void PromisedCommand::fulfilOnce(Fulfil fulfil) {
    // A std::promise throws std::future_error when set twice; this guard makes a cancel that
    // arrives after the answer harmless.
    if (fulfilled_) return;
    fulfilled_ = true;
    fulfil();
}

void PromisedCommand::onError(const std::string&) {
    fulfilOnce([this] { promise_.set_value(false); });
}

void PromisedCommand::onComplete() {
    if (hasFailed()) return;  // already false (error) or the exception (cancel)
    fulfilOnce([this] { promise_.set_value(true); });
}

void PromisedCommand::cancel() {
    fulfilOnce([this] { promise_.set_exception(std::make_exception_ptr(Model::Exception("Cancelled"))); });
}

}  // namespace Command
}  // namespace qvOVPN
