/*
 * Turns a usage report into the percent and texts of UsageFigures. usagePercent feeds both of()
 * and isOverBandwidth, so the refusal test and the shown percent use the same rounding.
 */
#include "qvUIUsageFigures.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>

#include "qvACCBandwidthUsage.h"

namespace qvUI {

namespace {

const char kContext[] = "qvUI::MenuController::Impl";

QString tr(const char* text) { return QCoreApplication::translate(kContext, text); }

// Each counter is widened to 64 bits before the sum.
uint64_t usedBytes(const qvACC::BandwidthUsage& usage) {
    return static_cast<uint64_t>(usage.cycleDown()) + static_cast<uint64_t>(usage.cycleUp());
}

// Example: 2.5 gives 3 and -2.5 gives -3, where plain truncation would give 2 and -2.
int roundHalfAwayFromZero(float x) {
    return static_cast<int>(x >= 0 ? std::floor(x + 0.5f) : std::ceil(x - 0.5f));
}

}  // namespace

bool UsageFigures::countsInGigabytes(const qvACC::BandwidthUsage& usage) { return usage.dataLimitUnit() == "gb"; }

int UsageFigures::usagePercent(const qvACC::BandwidthUsage& usage) {
    // The limit is widened before multiplying. Example: 500 "mb" gives 500,000,000 bytes, and 5
    // "gb" gives 5,000,000,000.
    uint64_t allowance = static_cast<uint64_t>(usage.dataLimit()) * 1000000u;
    if (countsInGigabytes(usage)) allowance *= 1000u;
    if (allowance == 0) return 0;
    return roundHalfAwayFromZero(static_cast<float>(usedBytes(usage)) * 100.0f / static_cast<float>(allowance));
}

bool UsageFigures::isOverBandwidth(const qvACC::BandwidthUsage& usage) {
    return !usage.isUnlimited() && usagePercent(usage) > 99 && usage.enforceEdgeAccess();
}

UsageFigures UsageFigures::of(const qvACC::BandwidthUsage& usage) {
    UsageFigures figures;
    const bool gigabytes = countsInGigabytes(usage);
    const uint64_t limit = static_cast<uint64_t>(usage.dataLimit());
    // Integer division floors the value: 1,999,999,999 bytes on a "gb" plan shows as 1 GB.
    const uint64_t usedUnits = usedBytes(usage) / (gigabytes ? 1000000000u : 1000000u);
    const QString unit = tr(gigabytes ? "GB" : "MB");
    figures.percent = usagePercent(usage);
    figures.allowance = QString::number(limit) + " " +
                        tr(QString::fromStdString(usage.dataLimitUnit()).toUpper().toUtf8().constData());
    figures.used = QString::number(usedUnits) + " " + unit;
    figures.remaining = QString::number(static_cast<int64_t>(limit - usedUnits)) + " " + unit;
    if (figures.percent >= 100) {
        figures.remaining = "0 " + tr("MB");
        figures.used = figures.allowance;
        figures.percent = 100;
    }
    figures.usageLine = tr("Your usage: %1 of %2 (%3%)").arg(figures.used, figures.allowance).arg(figures.percent);
    return figures;
}

}  // namespace qvUI
