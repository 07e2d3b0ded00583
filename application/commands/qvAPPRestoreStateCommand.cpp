/*
 * Answers a restore-state command with the account list loaded from the saved account file.
 */
#include "qvAPPRestoreStateCommand.h"

#include <memory>

#include "qvACCAccountFile.h"
#include "qvAIAppInfo.h"
#include "qvAPPCommands.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvCORLog.h"
#include "qvIPCResponder.h"

namespace qvAPP {

void RestoreStateCommand::doPerform(qvIPC::Responder& responder) {
    QV_LOG_INFO(kLog, "Performing restore state command");
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const std::string file = info ? info->path(qvAI::kAccountSettingsPath).string() : std::string();
    auto accounts = std::make_shared<qvACC::VPN::AccountsContainer>();
    // An empty path (no app info) skips the load. The list is sent only when restore returns true
    // and the pointer is still set; otherwise an empty notification goes back.
    if (!file.empty() && qvACC::restore(accounts, file, accountFilePassphrase()) && accounts) {
        responder.respond(RestoredStateNotification(*accounts));
    } else {
        responder.respond(RestoredStateNotification());
    }
}

}  // namespace qvAPP
