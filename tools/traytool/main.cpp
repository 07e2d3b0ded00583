// Pindock7 and Pindock8, the tray tool: one source, built once per generation of the
// notification-area service (QV_TRAY_GENERATION is 7 or 8). The client runs it at start-up
// with its display name and the preference 2 (always show the icon):
//
//   Pindock8 "Quenvar VPN" 2
//
// Exit code 0, whether or not a service was there to take the preference; 2 with the usage
// line when an argument is missing. See qvTRAYTool.h.
#include <iostream>

#include "qvTRAYTool.h"

static_assert(QV_TRAY_GENERATION == 7 || QV_TRAY_GENERATION == 8, "QV_TRAY_GENERATION is 7 or 8");

int main(int argc, char** argv) {
    qvTRAY::Tool tool(static_cast<qvTRAY::Generation>(QV_TRAY_GENERATION), qvTRAY::systemNotificationArea());
    return tool.run(argc, argv, std::cerr);
}
