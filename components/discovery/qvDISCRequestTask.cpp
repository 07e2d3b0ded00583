/*
 * Runs one Request on the pool with the regions fixed at construction, handing the task to the
 * request so the transfer can observe the task's cancellation.
 */
#include "qvDISCRequestTask.h"

namespace qvDISC {

RequestTask::RequestTask(const std::string& serialNumber) : RequestTask(serialNumber, nullptr, nullptr) {}

RequestTask::RequestTask(const std::string& serialNumber, const qvGEO::RegionPtr& source,
                         const qvGEO::RegionPtr& requested)
    : request_(serialNumber), source_(source), requested_(requested) {
    request_.setTask(this);
}

void RequestTask::run() { request_(source_, requested_); }

std::string RequestTask::name() const { return "disc_request"; }

}  // namespace qvDISC
