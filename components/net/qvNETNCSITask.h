#pragma once
// qvNET::NCSITask: one reachability probe (qvNET::NCSI) run on the shared thread pool.
//
//     auto task = std::make_shared<qvNET::NCSITask>();
//     task->completed.connect(...);     // then read task->ncsi().result() (on the pool thread)
//     task->interrupted.connect(...);   // cancelled: no verdict, the result is unchanged
//     task->start();
//
// The constructor fills the probe with one randomly chosen resource. Cancelling the task
// interrupts the probe's wait and aborts its transfer.
#include "qvCORAsyncTask.h"
#include "qvNETNCSI.h"

namespace qvNET {

class NCSITask : public qvCOR::AsyncTask {
public:
    NCSITask();

    void run() override;
    NCSI& ncsi() { return ncsi_; }

private:
    NCSI ncsi_;
};

}  // namespace qvNET
