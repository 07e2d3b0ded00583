#pragma once
// qvFS::CreateReserveFileTask: Operations::createReserveFile (fill 0) as a background task on
// the shared pool. Once run() has begun it cannot be cancelled: it never looks at the flag.
// Owned by shared pointers: the pool's while queued or running, and any the caller keeps.
#include <boost/filesystem/path.hpp>
#include <cstdint>

#include "qvCORAsyncTask.h"

namespace qvFS {

class CreateReserveFileTask : public qvCOR::AsyncTask {
public:
    CreateReserveFileTask(const boost::filesystem::path& path, uint32_t size);

    void run() override;
    std::string name() const override;

private:
    const boost::filesystem::path path_;
    const uint32_t size_;
};

}  // namespace qvFS
