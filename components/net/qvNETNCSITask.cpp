/*
 * Fills the probe with one random resource; run blocks on its test.
 */
#include "qvNETNCSITask.h"

namespace qvNET {

NCSITask::NCSITask() { ncsi_.addRandomResource(); }

void NCSITask::run() { ncsi_.test(); }

}  // namespace qvNET
