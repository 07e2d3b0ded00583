#pragma once
// qvNET::NCSI: the reachability probe. Does plain HTTP to the Internet really work from here,
// or is the machine behind a captive portal (hotspot), an authenticating proxy, or no
// working path at all? It fetches a small text resource from a connectivity-test host and
// compares the body with the text that host always serves.
//
// Each resource is fetched by an attempt thread of its own, so that the wait can be cut off
// by a time-out drawn anew for every attempt, uniformly between the minimum and maximum
// time-outs (5 s and 30 s). When the time-out passes (or the waiting thread is interrupted),
// the test answers (or passes the interruption on) at once, whatever the attempt is doing (a
// name lookup against a resolver that never answers takes glibc up to 30 s): the attempt's
// transfer is told to abort through the HTTP layer's progress check and ends on its own about a
// second later, leaving a lookup under way to libcurl's own thread. Such an attempt thread is
// joined later, never by the test: see endAbandonedAttempts.
//
// Results:
//   None                         no test has finished yet (a new object; an interrupted test
//                                keeps whatever was there)
//   TimedOut                     an attempt did not finish within its time-out
//   ProxyAuthenticationRequired  a proxy of our configuration answered 407 and nobody supplied
//                                credentials
//   Available                    every resource answered 200 with exactly its expected body
//   Hotspot                      anything else: another status (redirections included), another
//                                body, a transfer that failed (refused, unresolved, 15-second
//                                connect time-out), a 407 from a proxy we do not know of
//
// Threads: test() runs on the calling thread (a pool thread, see qvNET::NCSITask) and blocks
// it; its wait is a boost interruption point: an interruption propagates out of test() and
// leaves the result as it was. result() may be read from any thread. The other setters are
// for before the test. Logger "net".
#include <memory>
#include <string>

#include "qvNETProxyConfig.h"

namespace qvNET {

class NCSI {
public:
    enum Result { None = 0, TimedOut = 1, ProxyAuthenticationRequired = 2, Available = 3, Hotspot = 4 };

    static constexpr int kDefaultMinimumTimeout = 5000;   // ms
    static constexpr int kDefaultMaximumTimeout = 30000;  // ms
    static constexpr char kResourcePath[] = "/ncsi.txt";
    static constexpr char kExpectedBody[] = "Microsoft NCSI";

    NCSI();

    // Adds one row of the resource table, chosen uniformly at random. The table has one row:
    // "http://" + the connectivity-test host setting + "/ncsi.txt", expecting "Microsoft NCSI".
    void addRandomResource();
    // Logs DEBUG "Will test network with: <url>" and appends the resource.
    void addResource(const std::string& url, const std::string& expectedBody);

    Result test();
    Result result() const;

    // Aborts and joins every attempt thread a test stopped waiting for (about a second at most
    // after their abort). A program runs it at its exit, before its log and the HTTP layer go,
    // so no attempt is still logging then; what is left at the end of the program's statics is
    // joined there. Any thread.
    static void endAbandonedAttempts();

    // The proxy that asked for authentication in the last test; empty otherwise.
    ProxyPtr proxy() const;

    // Where the proxies of the probe's requests come from; empty (the default) follows the
    // HTTP layer's defaults on the attempt thread, which are a direct connection.
    void setProxyConfig(const ProxyConfigPtr& config);
    // The range of the drawn time-out, in milliseconds (minimum <= maximum).
    void setTimeouts(int minimumMs, int maximumMs);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
