#include "qvIPCPipeHandles.h"

#include <unistd.h>

namespace qvIPC {

void PipeHandles::close() {
    if (write_ >= 0) ::close(write_);
    if (read_ >= 0) ::close(read_);
    write_ = -1;
    read_ = -1;
}

}  // namespace qvIPC
