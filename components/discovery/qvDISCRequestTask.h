#pragma once
// qvDISC::RequestTask: one server discovery on the shared pool ("disc_request"). The VPN
// connection controller makes one per attempt, starts it, and reads request() after the
// base's completed signal. Cancelling the task aborts the transfer (network code 42).
#include <string>

#include "qvCORAsyncTask.h"
#include "qvDISCRequest.h"
#include "qvGEORegion.h"

namespace qvDISC {

class RequestTask : public qvCOR::AsyncTask {
public:
    // No regions: the web API chooses.
    explicit RequestTask(const std::string& serialNumber);
    RequestTask(const std::string& serialNumber, const qvGEO::RegionPtr& source, const qvGEO::RegionPtr& requested);

    void run() override;
    std::string name() const override;
    Request& request() { return request_; }

private:
    Request request_;
    qvGEO::RegionPtr source_;
    qvGEO::RegionPtr requested_;
};

}  // namespace qvDISC
