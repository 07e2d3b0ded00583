#pragma once
// qvDMN::installationRefusal: whether nobody but root can change what the service, running as
// root, runs and reads from its installation, where a client's start names none of it:
//
//     <prefix>/bin/                 the program folder (kApplicationContainerPath)
//         QuenvarService            the program (kApplicationBinaryPath; the unit names it)
//     <prefix>/config/              the configuration folder (kApplicationResourcePath/config)
//         client.ovpn               OpenVPN's client template
//         ca.crt, cipherca.crt      the VPN servers' CA files, and their tls-auth key ta.key,
//         ta.key                    placed by the deployment; OpenVPN reads them from here
//
// Each, and every folder above it up to "/", must be owned by root and writable by neither its
// group nor others: the test the update folder's installer passes (qvFS::rootOnlyRefusal).
// Links are followed and what they lead to is tested. A file the deployment has not placed, or
// a missing configuration folder, is no refusal: nobody but root could place it.
// Any thread; reads only the file system.
#include <string>

#include "qvAIAppInfo.h"

namespace qvDMN {

// Empty when the installation is root's alone, else why not (naming the entry, e.g. "the program
// folder", and the path).
std::string installationRefusal(const qvAI::AppInfo& info);

}  // namespace qvDMN
