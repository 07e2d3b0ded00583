#pragma once
// The account file writer's write interface: the framework's base, nothing of its own. The
// writer reaches the container's serializer through the registry (by the container's type).
#include "qvIOInterfaces.h"

namespace qvACC {

class WriteInterface : public qvIO::BaseWriteInterface {
public:
    using qvIO::BaseWriteInterface::BaseWriteInterface;
};

}  // namespace qvACC
