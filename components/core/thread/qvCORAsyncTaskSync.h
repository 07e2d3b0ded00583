#pragma once
// Internal to qv_core_thread: the synchronisation state of one AsyncTask, shared by the task
// and the pool's workers. Not for users of tasks.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <string>

#include "qvCORAsyncTask.h"

namespace boost {
class thread;
}

namespace qvCOR {

struct AsyncTask::Sync {
    // Cancel lock: guards `worker` and the transition of the cancelled flag. Taken after the
    // pool's running lock when both are held.
    mutable boost::mutex cancelMutex;
    boost::thread* worker = nullptr;  // the pool thread running the task; not owned

    // Done lock: guards `done`; `doneCondition` wakes every waiter when it is set.
    mutable boost::mutex doneMutex;
    boost::condition_variable doneCondition;
    bool done = false;
};

// Names the calling thread for debuggers and `ps -L` (cut to the system's 15 bytes).
void setCurrentThreadName(const std::string& name);

}  // namespace qvCOR
