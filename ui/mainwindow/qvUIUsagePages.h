#pragma once
// qvUI::UsagePages: the main window's two 30-day bar graphs, data usage on the free plan's usage
// page and blocked ad trackers on the paid plan's ad-tracker page, and the one request both draw
// from: the account's feature counters of the last 30 days (qvACC::FeatureCounter). The last
// answer taken is the account's (AccountState::featureCounters): drawing never changes it, so the graphs
// can be drawn from one answer any number of times; a sign-out takes it away, and the graphs are
// drawn empty again.
//
// Which answer is taken: the newest request's that has one, of the account signed in; one a
// change of the connection cancelled is asked again once the connection has settled
// (qvUIAccountRequest.h). A successful answer is drawn at once: the usage graph, and the
// ad-tracker graph while its page is the one its plan shows.
//
// The picture: 328 x 175 pixels on a transparent ground, a dashed frame line along the bottom,
// six horizontal grid lines 35 px apart, eight vertical ones 54.5 px apart, and 30 bars 8 px
// wide at x = 11 i, standing on the bottom edge (element 0, the oldest day, on the left). The
// scale is qvUIGraphScale.h's.
//
// Owned by the main window; GUI thread, but the request's completion runs on the pool thread,
// checks the request there and posts the answer to the GUI thread through the window's tasks.
#include "qvUIAccountRequest.h"
#include "qvUIWindowPage.h"

namespace qvUI {

class UsagePages {
public:
    explicit UsagePages(const WindowPage& page);

    // Asks for the counters; the two texts are the request's start (INFO) and answer (DEBUG) lines.
    void ask(const char* startText, const char* doneText);
    // Draws the usage graph from the account's last answer.
    void drawGraph();
    // Draws the ad-tracker graph the same way and brings its page forward.
    void drawAdTrackerGraph();

private:
    void drawAdTrackerPicture();

    WindowPage m_page;
    const char* m_lastTexts[2] = {"", ""};
    AccountRequest m_counters;
};

}  // namespace qvUI
