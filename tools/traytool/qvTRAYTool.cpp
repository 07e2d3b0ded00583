/*
 * Runs the tray tool: run checks the arguments, converts the preference, joins the thread to the
 * component runtime and asks the area for the service object; registerWith then casts that object
 * to the generation's service type, builds the callback around it and registers it, keeping the
 * callback in callback_ so it outlives the call.
 */
#include "qvTRAYTool.h"

#include <utility>

#include "qvTRAYPreference.h"

namespace qvTRAY {
namespace {

// The callback, handing matching items to the service's set-preference method.
template <class Service>
std::unique_ptr<Notifications> callbackFor(Service* service, const char* matchText, uint32_t preference) {
    // The lambda captures the raw service pointer, so each matching item reaches that generation's
    // setPreference; the pointer must stay valid for as long as the callback may be called.
    return std::make_unique<Notifications>(matchText, preference,
                                           [service](const Item* item) { return service->setPreference(item); });
}

}  // namespace

Tool::Tool(Generation generation, std::shared_ptr<NotificationArea> area)
    : generation_(generation), area_(std::move(area)) {}

const char* Tool::programName(Generation generation) {
    return generation == Generation::Older ? "Pindock7" : "Pindock8";
}

int Tool::run(int argc, const char* const* argv, std::ostream& errors) {
    if (argc < 3 || argv == nullptr) {
        errors << "usage: " << programName(generation_) << " <text to match> <preference>" << std::endl;
        return kUsageExitCode;
    }
    const char* matchText = argv[1];
    const uint32_t preference = preferenceFromText(argv[2]);

    area_->initialiseThread();
    const Guid& serviceInterface =
        generation_ == Generation::Older ? kOlderServiceInterface : kNewerServiceInterface;
    void* serviceObject = nullptr;
    const Result created = area_->createInstance(kNotificationAreaClass, kLocalServer, serviceInterface, &serviceObject);
    if (failed(created) || serviceObject == nullptr) return 0;
    registerWith(serviceObject, matchText, preference);
    return 0;
}

void Tool::registerWith(void* serviceObject, const char* matchText, uint32_t preference) {
    if (generation_ == Generation::Older) {
        auto* service = static_cast<OlderNotificationService*>(serviceObject);
        callback_ = callbackFor(service, matchText, preference);
        service->registerCallback(callback_.get());
    } else {
        auto* service = static_cast<NewerNotificationService*>(serviceObject);
        callback_ = callbackFor(service, matchText, preference);
        // The newer register call takes a pointer, so the constant is copied into a local whose
        // address can be passed.
        uint32_t value = kNewerRegistrationValue;
        service->registerCallback(callback_.get(), &value);
    }
}

}  // namespace qvTRAY
