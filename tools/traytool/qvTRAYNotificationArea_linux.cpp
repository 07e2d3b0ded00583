// The notification area on Linux: desktop panels show status icons through their own
// protocols and keep no per-program "always show" preference, so there is no service to
// create. The runtime reports the service class as not registered, and the tray tool ends
// at once with nothing changed, as it does on a Windows without the service.
#include "qvTRAYNotificationArea.h"

namespace qvTRAY {
namespace {

class LinuxNotificationArea : public NotificationArea {
public:
    Result initialiseThread() override { return kOk; }
    Result createInstance(const Guid&, uint32_t, const Guid&, void** object) override {
        if (object != nullptr) *object = nullptr;
        return kClassNotRegistered;
    }
};

}  // namespace

std::shared_ptr<NotificationArea> systemNotificationArea() { return std::make_shared<LinuxNotificationArea>(); }

}  // namespace qvTRAY
