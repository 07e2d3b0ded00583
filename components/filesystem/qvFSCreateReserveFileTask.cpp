/*
 * Runs createReserveFile with fill 0 on a pool thread; its boolean result is dropped, so a failure
 * shows only in the log.
 */
#include "qvFSCreateReserveFileTask.h"

#include "qvFSOperations.h"

namespace qvFS {

CreateReserveFileTask::CreateReserveFileTask(const boost::filesystem::path& path, uint32_t size)
    : path_(path), size_(size) {}

void CreateReserveFileTask::run() { Operations::createReserveFile(path_, size_, 0); }

std::string CreateReserveFileTask::name() const { return "CreateReserveFileTask"; }

}  // namespace qvFS
