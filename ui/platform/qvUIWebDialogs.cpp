#include "qvUIWebDialogs.h"

#include <dlfcn.h>

#include <QCoreApplication>

#include <string>

#include "qvCORLog.h"

namespace qvUI {

const char kWebDialogsModule[] = "libquenvar_webdialogs.so";
const char kWebDialogsFactorySymbol[] = "qvUIWebDialogsFactory";

namespace {

WebDialogs* gRegistered = nullptr;

// The module beside the program, opened once; its factory, or null with the reason logged.
WebDialogs* moduleFactory() {
    static WebDialogs* factory = [] () -> WebDialogs* {
        const std::string path =
            (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kWebDialogsModule))
                .toStdString();
        // Never closed: the dialogs it makes may live until the program ends.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = ::dlerror();
            QV_LOG_ERROR("ui", "Cannot load the web dialogs \"" << path << "\": " << (reason ? reason : "unknown"));
            return nullptr;
        }
        auto make = reinterpret_cast<WebDialogsFactoryFunction>(::dlsym(module, kWebDialogsFactorySymbol));
        if (make == nullptr) {
            QV_LOG_ERROR("ui", "The web dialogs \"" << path << "\" lack their factory");
            return nullptr;
        }
        QV_LOG_DEBUG("ui", "Loaded the web dialogs \"" << path << "\"");
        return make();
    }();
    return factory;
}

}  // namespace

void registerWebDialogs(WebDialogs* factory) { gRegistered = factory; }

WebDialogs* webDialogs() { return gRegistered != nullptr ? gRegistered : moduleFactory(); }

}  // namespace qvUI
