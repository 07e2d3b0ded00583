/*
 * Carries a single saved flag as one bool value and, when performed, passes it to the responder's
 * application service, if one is listed.
 */
#include "qvAPPSavedStateNotification.h"

#include "qvAPPVPNApplication.h"
#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"
#include "qvIPCResponder.h"

namespace qvAPP {

void SavedStateNotification::doPerform(qvIPC::Responder& responder) {
    if (VPN::Application* application = responder.service<VPN::Application>()) application->stateSaved(saved_);
}

void SavedStateNotification::write(qvIO::WriteContext& out) const { out.writeBool(saved_); }

void SavedStateNotification::read(qvIO::ReadContext& in) { saved_ = in.readBool(); }

}  // namespace qvAPP
