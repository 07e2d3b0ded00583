#pragma once
// qvUP::DownloadSignalHandler: logs a package download's progress, end and status on the
// logger "updater". Progress is logged in steps of 5 percent, each step once; the handler
// shares the step last logged with its task through the pointer it holds (the task outlives
// every handler it connects). Runs on the download's pool thread.
#include <cstdint>
#include <memory>

#include "qvUPSignals.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvUP {

class DownloadSignalHandler {
public:
    explicit DownloadSignalHandler(uint32_t* lastLoggedPercent) : lastLoggedPercent_(lastLoggedPercent) {}

    void operator()(double percent, bool last) const;
    void operator()(std::weak_ptr<qvCOR::AsyncTask> task) const;
    void operator()(Signals::DownloadStatusTypes status, int32_t value) const;

private:
    uint32_t* lastLoggedPercent_;
};

}  // namespace qvUP
