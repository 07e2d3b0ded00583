#pragma once
// qvUI::UsageFigures: what a usage report (qvACC::BandwidthUsage) says about the data allowance,
// as the tray menu and the main window show it. Pure: no widget, no state.
//
//     allowance bytes  = data limit * 1,000,000, * 1000 again when the unit is exactly "gb"
//     used bytes       = cycle down + cycle up
//     percent          = used * 100 / allowance in single precision, rounded half away from
//                        zero; 0 when the allowance is 0 (an unlimited or empty report)
//     allowance text   = "<limit> <UNIT>"              ("500 MB")
//     used text        = "<used / 1e9> GB" for "gb", else "<used / 1e6> MB" (whole units)
//     remaining text   = "<limit - used units> <unit>"
//     at 100 % or more = remaining "0 MB", used = the allowance text, percent 100
//     usage line       = "Your usage: <used> of <allowance> (<percent>%)"
//
// Unit words are translated in the tray menu controller's context.
#include <QString>

namespace qvACC { class BandwidthUsage; }

namespace qvUI {

struct UsageFigures {
    int percent = 0;  // capped at 100 for the texts; usagePercent() gives the raw value
    QString allowance;
    QString used;
    QString remaining;
    QString usageLine;

    static UsageFigures of(const qvACC::BandwidthUsage& usage);
    // The used share of the allowance in percent, not capped.
    static int usagePercent(const qvACC::BandwidthUsage& usage);
    // Connecting is refused: a limited plan above 99 % whose edge access the server enforces.
    static bool isOverBandwidth(const qvACC::BandwidthUsage& usage);
    static bool countsInGigabytes(const qvACC::BandwidthUsage& usage);
};

}  // namespace qvUI
