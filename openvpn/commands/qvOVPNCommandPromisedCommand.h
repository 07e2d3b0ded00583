#pragma once
// A one-line command whose caller waits for the outcome through a future:
//   true                        OpenVPN answered "SUCCESS: ..."
//   false                       OpenVPN answered "ERROR: ..."
//   Model::Exception            the connection ended first ("Cancelled")
// The future is shared, so the interface can hand it to the caller and keep the command.
#include <future>

#include "qvOVPNCommandSingleLineCommand.h"

namespace qvOVPN {
namespace Command {

class PromisedCommand : public SingleLineCommand {
public:
    PromisedCommand();
    std::shared_future<bool> future() const { return future_; }

protected:
    void onError(const std::string& error) override;
    void onComplete() override;
    void cancel() override;

private:
    // The promise takes one value; later attempts (a cancel after the answer) are ignored.
    template <typename Fulfil>
    void fulfilOnce(Fulfil fulfil);

    std::promise<bool> promise_;
    std::shared_future<bool> future_;
    bool fulfilled_ = false;
};

}  // namespace Command
}  // namespace qvOVPN
