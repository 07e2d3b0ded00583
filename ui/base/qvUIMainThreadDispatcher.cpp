#include "qvUIMainThreadDispatcher.h"

#include <QMetaObject>
#include <QMetaType>

namespace qvUI {

namespace {
// The name the callable type is registered under; Qt stores it normalised, without the blank,
// and queued calls name it that way.
const char kCallbackTypeName[] = "boost::function<void ()>";
const char kNormalisedCallbackTypeName[] = "boost::function<void()>";
}  // namespace

MainThreadDispatcher::MainThreadDispatcher() : QObject(nullptr) {
    // Registering again from another dispatcher returns the existing type id.
    qRegisterMetaType<Callback>(kCallbackTypeName);
}

MainThreadDispatcher::~MainThreadDispatcher() = default;

void MainThreadDispatcher::post(const Callback& callback) {
    if (callback.empty()) {
        return;
    }
    QMetaObject::invokeMethod(this, "onPost", Qt::QueuedConnection,
                              QGenericArgument(kNormalisedCallbackTypeName, &callback));
}

void MainThreadDispatcher::onPost(boost::function<void()> callback) { callback(); }

}  // namespace qvUI
