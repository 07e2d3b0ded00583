/*
 * Saves the carried account list to the account file and answers with whether that worked. The
 * list travels in the shared accounts node.
 */
#include "qvAPPSaveStateCommand.h"

#include "qvACCAccountFile.h"
#include "qvAIAppInfo.h"
#include "qvAPPAccountsNode.h"
#include "qvAPPCommands.h"
#include "qvAPPSavedStateNotification.h"
#include "qvIPCResponder.h"

namespace qvAPP {

void SaveStateCommand::doPerform(qvIPC::Responder& responder) {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const std::string file = info ? info->path(qvAI::kAccountSettingsPath).string() : std::string();
    // Without an app info the path is empty, the save is skipped and the answer says false.
    const bool saved = !file.empty() && qvACC::save(accounts_, file, accountFilePassphrase());
    responder.respond(SavedStateNotification(saved));
}

void SaveStateCommand::write(qvIO::WriteContext& out) const { writeAccountsNode(out, accounts_); }

void SaveStateCommand::read(qvIO::ReadContext& in) { accounts_ = readAccountsNode(in); }

}  // namespace qvAPP
