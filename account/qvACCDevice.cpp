/*
 * Writes the id and then the password, each inside its own sub-object, and reads them back in that
 * order into locals, so both fields change only after both bodies are read.
 */
#include "qvACCDevice.h"

namespace qvACC {

void Device::write(qvIO::WriteContext& out) const {
    out.beginSubObject();
    id_.write(out);
    out.endSubObject();
    out.beginSubObject();
    password_.write(out);
    out.endSubObject();
}

void Device::read(qvIO::ReadContext& in) {
    DeviceID id;
    Password password;
    in.beginSubObject();
    id.read(in);
    in.endSubObject();
    in.beginSubObject();
    password.read(in);
    in.endSubObject();
    id_ = std::move(id);
    password_ = std::move(password);
}

}  // namespace qvACC
