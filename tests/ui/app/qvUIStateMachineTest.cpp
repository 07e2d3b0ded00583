// The two state machines against their transition and reaction tables: every (state, signal)
// pair from a fresh machine, the triggered() slots, the order of reactions, the rule that a
// slot on the same signal sees the state before the transition (also across threads), and an
// aborted sign-in that ends the program.
#include <QCoreApplication>
#include <QObject>
#include <QState>
#include <QStateMachine>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvUIConnectionStateMachine.h"
#include "qvUILoginStateMachine.h"

namespace {

// Stands in for every sender of both machines: the application object, the VPN connection
// controller, the reachability monitor, the sign-in, account creation and welcome controllers
// and the tray menu controller.
class FakeSender : public QObject {
    Q_OBJECT
signals:
    // Each fake carries every signal of both machines, so one class serves every sender role.
    // Which signals a role really stands for is set only by the rows of the tables, since
    // checkEveryPair emits just the (sender, signal) pairs that some row names.
    void vpnStarting();
    void vpnStopping();
    void vpnCancelling();
    void reachabilityConnectionUnavailable();
    void serviceLost();
    void accountsChanged();
    void sessionInvalidated();
    void connected();
    void noInternetConnectionDetected();
    void noVPNServersFound();
    void tunnelDriverLoadError();
    void vpnAuthFailed();
    void vpnFatalError();
    void disconnected();
    void noInternetReconnecting();
    void reconnecting();
    void restarting();
    void connectionAvailable();
    void connectionUnavailable();
    void connectionHotspotDetected();
    void connectionHTTPProxyDetected();
    void successful();
    void aborted();
    void signOutClicked();
};

// Stands in for every receiver of the reaction tables and the application's triggered() slots;
// each call appends "<name>.<slot>" to the shared log.
class Recorder : public QObject {
    Q_OBJECT
public:
    // The log is held by reference and shared by all recorders of a Rig. Rig declares its log
    // before its receivers, so the recorders are destroyed first and never append to a dead list.
    Recorder(const QString& name, QStringList& log) : log_(log) { setObjectName(name); }

public slots:
    void onDisconnectedEntered() { record("onDisconnectedEntered"); }
    void onDisconnectedExited() { record("onDisconnectedExited"); }
    void onConnectingEntered() { record("onConnectingEntered"); }
    void onConnectingExited() { record("onConnectingExited"); }
    void onReconnectingEntered() { record("onReconnectingEntered"); }
    void onReconnectingExited() { record("onReconnectingExited"); }
    void onConnectedEntered() { record("onConnectedEntered"); }
    void onConnectedExited() { record("onConnectedExited"); }
    void onDisconnectingEntered() { record("onDisconnectingEntered"); }
    void onDisconnectingExited() { record("onDisconnectingExited"); }
    void onCancellingEntered() { record("onCancellingEntered"); }
    void onCancellingExited() { record("onCancellingExited"); }
    void onNoInternetEntered() { record("onNoInternetEntered"); }
    void onNoInternetExited() { record("onNoInternetExited"); }
    void onHotspotEntered() { record("onHotspotEntered"); }
    void onHotspotExited() { record("onHotspotExited"); }
    void onWaitingForProxyAuthEntered() { record("onWaitingForProxyAuthEntered"); }
    void onWaitingForProxyAuthExited() { record("onWaitingForProxyAuthExited"); }
    void setDisconnected() { record("setDisconnected"); }
    void setConnecting() { record("setConnecting"); }
    void setConnected() { record("setConnected"); }
    void setDisconnecting() { record("setDisconnecting"); }
    void setNoInternet() { record("setNoInternet"); }
    void show() { record("show"); }
    void disconnected() { record("disconnected"); }
    void connecting() { record("connecting"); }
    void connected() { record("connected"); }
    void disconnecting() { record("disconnecting"); }
    void cancelling() { record("cancelling"); }
    void noInternet() { record("noInternet"); }
    void hotspot() { record("hotspot"); }
    void waitingForProxyAuth() { record("waitingForProxyAuth"); }
    void showSignOut() { record("showSignOut"); }
    void showConnectionStatus() { record("showConnectionStatus"); }
    void hideSignOut() { record("hideSignOut"); }
    void hideConnectionStatus() { record("hideConnectionStatus"); }
    void onLoggedOutEntered() { record("onLoggedOutEntered"); }
    void onLoggedOut() { record("onLoggedOut"); }
    void onLoggedOutExited() { record("onLoggedOutExited"); }
    void onSigningInEntered() { record("onSigningInEntered"); }
    void onSigningInExited() { record("onSigningInExited"); }
    void onLoggedInEntered() { record("onLoggedInEntered"); }
    void initVPNAfterLogin() { record("initVPNAfterLogin"); }
    void updateBandwidthUsageOnLogin() { record("updateBandwidthUsageOnLogin"); }
    void onLoggedInExited() { record("onLoggedInExited"); }
    void onSigningOutEntered() { record("onSigningOutEntered"); }
    void clearAccount() { record("clearAccount"); }
    void onSigningOutExited() { record("onSigningOutExited"); }
    void onOfflineEntered() { record("onOfflineEntered"); }
    void onOfflineExited() { record("onOfflineExited"); }
    void onLoginHotspotEntered() { record("onLoginHotspotEntered"); }
    void onLoginHotspotExited() { record("onLoginHotspotExited"); }
    void onLoginWaitingForProxyAuthEntered() { record("onLoginWaitingForProxyAuthEntered"); }
    void onLoginWaitingForProxyAuthExited() { record("onLoginWaitingForProxyAuthExited"); }
    void showNoConnectableServersError() { record("showNoConnectableServersError"); }
    void cancelVPN() { record("cancelVPN"); }
    void onVPNRestarting() { record("onVPNRestarting"); }
    void connectionDropped() { record("connectionDropped"); }
    void stopVPN() { record("stopVPN"); }
    void showHotspotError() { record("showHotspotError"); }
    void showHTTPProxyError() { record("showHTTPProxyError"); }
    void showNoInternetDetectedError() { record("showNoInternetDetectedError"); }
    void onServiceLost() { record("onServiceLost"); }

private:
    // Entries read "<objectName>.<slot>", e.g. the recorder named "tray" running setDisconnected
    // logs "tray.setDisconnected". The tests compare whole lists, so both the receiver name and
    // the slot name must match.
    void record(const char* slot) { log_.append(objectName() + "." + slot); }
    QStringList& log_;
};

// The nine slots checkEveryPair treats as triggered() slots. Each is looked for only under the
// "app." prefix, because the Rig passes the receiver at role 0, named "app", to addTransitions.
const QStringList kTriggeredSlots = {"showNoConnectableServersError", "cancelVPN", "onVPNRestarting",
                                     "connectionDropped", "stopVPN", "showHotspotError",
                                     "showHTTPProxyError", "showNoInternetDetectedError", "onServiceLost"};

// One machine wired from its tables to fake senders and recorders, as the application wires it.
template <typename Machine>
struct Rig {
    // Members are destroyed in reverse order: receivers, senders, log, then the machine, so no
    // recorder outlives the log it writes to.
    Machine machine;
    QStringList log;
    std::vector<std::unique_ptr<FakeSender>> senders;
    std::vector<std::unique_ptr<Recorder>> receivers;

    // Sender and receiver roles are positions in the name lists. Senders get one FakeSender per
    // name; receivers get one Recorder per name, carrying it as objectName. Both lambdas use at(),
    // so a role outside the lists throws std::out_of_range. addTransitions runs once with false
    // and once with true, both times on the receiver at role 0, before connectReactions wires the
    // reaction tables.
    Rig(const QStringList& senderNames, const QStringList& receiverNames) {
        for (int i = 0; i < senderNames.size(); ++i) senders.emplace_back(new FakeSender());
        for (const QString& name : receiverNames) receivers.emplace_back(new Recorder(name, log));
        auto senderOf = [this](int role) -> QObject* { return senders.at(role).get(); };
        auto receiverOf = [this](int role) -> QObject* { return receivers.at(role).get(); };
        machine.addTransitions(false, senderOf, receiverOf(0));
        machine.addTransitions(true, senderOf, receiverOf(0));
        machine.connectReactions(receiverOf);
    }
    FakeSender* sender(int role) { return senders.at(role).get(); }

    // QStateMachine::start() only schedules entry of the initial state, so the loop pumps events
    // until isRunning() or 1000 rounds pass. A failed ASSERT_TRUE returns from startIn alone. The
    // log is cleared last so the initial state's own entry reactions never show up in a test's
    // expectations.
    void startIn(int state) {
        // The int is cast to the machine's State enum, so the order of kConnectionStates and
        // kLoginStates must match the enum: index 3 of kConnectionStates, "Connected", is taken as
        // State(3).
        machine.machine()->setInitialState(machine.state(typename Machine::State(state)));
        machine.machine()->start();
        for (int i = 0; i < 1000 && !machine.machine()->isRunning(); ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(machine.machine()->isRunning());
        log.clear();
    }
    // Returns the index of the first state found in the active configuration, or -1 if none.
    // Callers pass the result to QStringList::value, which yields an empty string for -1, so a
    // machine in no known state fails the comparison with a readable message.
    int current() const {
        for (int i = 0; i < Machine::kStateCount; ++i)
            if (machine.machine()->configuration().contains(machine.state(typename Machine::State(i)))) return i;
        return -1;
    }
};

// A transition as the behaviour is written down: "<from> <sender> <signal> <to> [<triggered slot>]".
struct Expected {
    // triggered stays empty for rows of four words, which is how a row says that no triggered()
    // slot runs.
    std::string from, sender, signal, to, triggered;
};
// Each line is split on whitespace into the five fields in order. For "Connected vpn restarting
// Reconnecting onVPNRestarting" the last word becomes triggered. "Connecting vpn connected
// Connected" has no fifth word, so the extraction fails at the end of the stream and triggered is
// left empty. Words past the fifth are ignored.
std::vector<Expected> parse(const std::vector<std::string>& lines) {
    std::vector<Expected> rows;
    for (const std::string& line : lines) {
        Expected row;
        std::istringstream in(line);
        in >> row.from >> row.sender >> row.signal >> row.to >> row.triggered;
        rows.push_back(row);
    }
    return rows;
}

// Every (state, sender, signal) pair: the listed transitions move the machine and run their
// triggered() slot only; every other pair leaves the machine where it was and runs nothing.
template <typename Machine>
void checkEveryPair(const QStringList& states, const QStringList& senderNames, const QStringList& receiverNames,
                    const std::vector<Expected>& expected) {
    // The distinct (sender, signal) pairs of the table, in first-seen order. Only these are tried
    // in each state, so a signal that no row mentions is never emitted by this check.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Expected& row : expected) {
        auto pair = std::make_pair(row.sender, row.signal);
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
    // Counts the tried combinations that matched a row. The final check compares it with the
    // number of rows. A row whose from-state is misspelled never matches, and a repeated row
    // matches only once, so either one fails the test.
    int moved = 0;
    for (int from = 0; from < states.size(); ++from) {
        for (const auto& [senderName, signal] : pairs) {
            SCOPED_TRACE(states[from].toStdString() + " + " + senderName + "." + signal);
            // Scans every row and keeps the last match, so with duplicates the later row is the
            // one checked.
            const Expected* row = nullptr;
            for (const Expected& candidate : expected)
                if (candidate.from == states[from].toStdString() && candidate.sender == senderName &&
                    candidate.signal == signal)
                    row = &candidate;
            // A fresh Rig for every combination of state and pair keeps the state and log of one
            // emission from leaking into the next.
            Rig<Machine> rig(senderNames, receiverNames);
            rig.startIn(from);
            // DirectConnection calls the signal as a method on this thread, emitting it
            // synchronously. The checks below run right after the call returns, as the
            // ordered-reaction tests also do after a plain emit. senderNames.indexOf maps the
            // table's sender word to its role, e.g. "vpn" to 1 in kConnectionSenders.
            QMetaObject::invokeMethod(rig.sender(senderNames.indexOf(QString::fromStdString(senderName))),
                                      signal.c_str(), Qt::DirectConnection);
            // An unlisted pair must leave the state as it was and run nothing at all: no exit or
            // entry reaction and no triggered() slot.
            if (!row) {
                EXPECT_EQ(states[from], states.value(rig.current()));
                EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(", ").toStdString();
                continue;
            }
            ++moved;
            // A listed pair must reach the row's target state. For each of the nine triggered()
            // slots, the log must hold "app.<slot>" exactly when the row names it, so a row
            // without a fifth word forbids all nine.
            EXPECT_EQ(row->to, states.value(rig.current()).toStdString());
            for (const QString& slot : kTriggeredSlots)
                EXPECT_EQ(rig.log.contains("app." + slot), row->triggered == slot.toStdString()) << slot.toStdString();
        }
    }
    EXPECT_EQ(int(expected.size()), moved);
}

// Order must follow the machine's State enum, since Rig::startIn and Rig::current translate
// indices through this list.
const QStringList kConnectionStates = {"Disconnected", "Connecting",    "Reconnecting",
                                       "Connected",    "Disconnecting", "Cancelling",
                                       "NoInternet",   "Hotspot",       "WaitingForProxyAuth"};
// The position of each name is the sender role index passed to Rig::sender and the machine. The
// order must therefore agree with the machine's sender roles, such as C::VPNControllerSender and
// C::ReachabilitySender.
const QStringList kConnectionSenders = {"app", "vpn", "reach"};
// Receiver names become the recorders' objectNames and so the prefixes in the log. Index 0, "app",
// also receives the triggered() slots.
const QStringList kConnectionReceivers = {"app", "tray", "status", "menu", "region"};

const QStringList kLoginStates = {"Initial",    "LoggedOut", "SigningIn",    "LoggedIn",
                                  "SigningOut", "Offline",   "LoginHotspot", "LoginWaitingForProxyAuth"};
const QStringList kLoginSenders = {"app", "reach", "login", "register", "welcome", "menu"};
const QStringList kLoginReceivers = {"app", "tray", "menu"};

using ConnectionRig = Rig<qvUI::ConnectionStateMachine>;
using LoginRig = Rig<qvUI::LoginStateMachine>;
using C = qvUI::ConnectionStateMachine;
using L = qvUI::LoginStateMachine;

// From Connected, the application's reachabilityConnectionUnavailable moves the machine to
// NoInternet and runs app.connectionDropped. In Disconnected, no row lists that signal, so it must
// change nothing.
TEST(ConnectionStateMachineTest, EveryStateAndSignal) {
    checkEveryPair<C>(kConnectionStates, kConnectionSenders, kConnectionReceivers, parse({
        "Disconnected app vpnStarting Connecting",
        "NoInternet app vpnStarting Connecting",
        "Hotspot app vpnStarting Connecting",
        "WaitingForProxyAuth app vpnStarting Connecting",
        "Connecting vpn connected Connected",
        "Connecting vpn noInternetConnectionDetected NoInternet",
        "Connecting vpn noVPNServersFound Disconnected",
        "Connecting vpn tunnelDriverLoadError Disconnected",
        "Connecting vpn vpnAuthFailed Disconnected",
        "Connecting vpn vpnFatalError Disconnected",
        "Connecting vpn disconnected Disconnected showNoConnectableServersError",
        "Connecting app vpnCancelling Cancelling",
        "Connecting app reachabilityConnectionUnavailable NoInternet cancelVPN",
        "Connecting reach connectionHotspotDetected Hotspot",
        "Connecting reach connectionHTTPProxyDetected WaitingForProxyAuth",
        "Cancelling vpn noInternetReconnecting Disconnected",
        "Cancelling vpn noVPNServersFound Disconnected",
        "Cancelling vpn vpnAuthFailed Disconnected",
        "Cancelling vpn vpnFatalError Disconnected",
        "Cancelling vpn disconnected Disconnected",
        "Connected app vpnStopping Disconnecting",
        "Connected vpn reconnecting Reconnecting",
        "Connected vpn restarting Reconnecting onVPNRestarting",
        "Connected app reachabilityConnectionUnavailable NoInternet connectionDropped",
        "Reconnecting vpn connected Connected",
        "Reconnecting vpn disconnected Disconnected",
        "Reconnecting vpn noVPNServersFound Disconnected",
        "Reconnecting vpn tunnelDriverLoadError Disconnected",
        "Reconnecting vpn vpnAuthFailed Disconnected",
        "Reconnecting vpn vpnFatalError Disconnected",
        "Reconnecting app vpnStopping Disconnecting",
        "Reconnecting app reachabilityConnectionUnavailable NoInternet stopVPN",
        "Reconnecting reach connectionHotspotDetected Hotspot",
        "Reconnecting reach connectionHTTPProxyDetected WaitingForProxyAuth",
        "Disconnecting vpn disconnected Disconnected",
        "Disconnected reach connectionUnavailable NoInternet",
        "Disconnected reach connectionHotspotDetected Hotspot showHotspotError",
        "Disconnected reach connectionHTTPProxyDetected WaitingForProxyAuth showHTTPProxyError",
        "NoInternet reach connectionAvailable Disconnected",
        "NoInternet reach connectionHotspotDetected Hotspot",
        "NoInternet reach connectionHTTPProxyDetected WaitingForProxyAuth",
        "Hotspot reach connectionAvailable Disconnected",
        "Hotspot reach connectionUnavailable NoInternet",
        "Hotspot reach connectionHTTPProxyDetected WaitingForProxyAuth",
        "WaitingForProxyAuth reach connectionAvailable Disconnected",
        "WaitingForProxyAuth reach connectionUnavailable NoInternet",
        "WaitingForProxyAuth reach connectionHotspotDetected Hotspot",
        "Connecting app serviceLost Disconnected onServiceLost",
        "Reconnecting app serviceLost Disconnected onServiceLost",
        "Connected app serviceLost Disconnected onServiceLost",
        "Disconnecting app serviceLost Disconnected onServiceLost",
        "Cancelling app serviceLost Disconnected onServiceLost",
    }));
}

// From SigningIn, the reachability signals carry a triggered() error slot, while the same signals
// from LoggedOut or Offline move the machine silently. SigningOut leaves only on the application's
// accountsChanged.
TEST(LoginStateMachineTest, EveryStateAndSignal) {
    checkEveryPair<L>(kLoginStates, kLoginSenders, kLoginReceivers, parse({
        "Initial reach connectionAvailable LoggedOut",
        "Initial reach connectionUnavailable Offline",
        "Initial reach connectionHotspotDetected LoginHotspot",
        "Initial reach connectionHTTPProxyDetected LoginWaitingForProxyAuth",
        "LoggedOut app accountsChanged SigningIn",
        "LoggedOut reach connectionUnavailable Offline",
        "LoggedOut reach connectionHotspotDetected LoginHotspot",
        "LoggedOut reach connectionHTTPProxyDetected LoginWaitingForProxyAuth",
        "SigningIn login successful LoggedIn",
        "SigningIn register successful LoggedIn",
        "SigningIn login aborted LoggedOut",
        "SigningIn welcome aborted LoggedOut",
        "SigningIn register aborted LoggedOut",
        "SigningIn reach connectionUnavailable Offline showNoInternetDetectedError",
        "SigningIn reach connectionHotspotDetected LoginHotspot showHotspotError",
        "SigningIn reach connectionHTTPProxyDetected LoginWaitingForProxyAuth showHTTPProxyError",
        "LoggedIn menu signOutClicked SigningOut",
        "LoggedIn app sessionInvalidated SigningOut",
        "SigningOut app accountsChanged LoggedOut",
        "Offline reach connectionAvailable LoggedOut",
        "Offline reach connectionHotspotDetected LoginHotspot",
        "Offline reach connectionHTTPProxyDetected LoginWaitingForProxyAuth",
        "LoginHotspot reach connectionAvailable LoggedOut",
        "LoginHotspot reach connectionUnavailable Offline",
        "LoginHotspot reach connectionHTTPProxyDetected LoginWaitingForProxyAuth",
        "LoginWaitingForProxyAuth reach connectionAvailable LoggedOut",
        "LoginWaitingForProxyAuth reach connectionUnavailable Offline",
        "LoginWaitingForProxyAuth reach connectionHotspotDetected LoginHotspot",
    }));
}

// Started in each state in turn, connectionAvailable() must be false in Initial and the three
// no-connection states and true in the others. expected.at throws if a state name is missing from
// the map.
TEST(LoginStateMachineTest, ConnectionAvailableInEachState) {
    const std::map<QString, bool> expected = {
        {"Initial", false}, {"LoggedOut", true}, {"SigningIn", true},     {"LoggedIn", true},
        {"SigningOut", true}, {"Offline", false}, {"LoginHotspot", false}, {"LoginWaitingForProxyAuth", false}};
    // A machine that was never started reports a connection as available.
    EXPECT_TRUE(L().connectionAvailable()) << "not started yet";
    for (int state = 0; state < L::kStateCount; ++state) {
        LoginRig rig(kLoginSenders, kLoginReceivers);
        rig.startIn(state);
        EXPECT_EQ(expected.at(kLoginStates[state]), rig.machine.connectionAvailable()) << kLoginStates[state].toStdString();
    }
}

// Exit reactions, then the transition's triggered() slot, then the entry reactions in table order.
TEST(ConnectionStateMachineTest, ReactionsRunInOrder) {
    ConnectionRig rig(kConnectionSenders, kConnectionReceivers);
    // For Connecting plus vpn disconnected, the log shows the exit reaction, then the row's
    // showNoConnectableServersError, then Disconnected's entry reactions in table order: app
    // before tray, status, menu and region.
    rig.startIn(C::Connecting);
    emit rig.sender(C::VPNControllerSender)->disconnected();
    EXPECT_EQ(QStringList({"app.onConnectingExited", "app.showNoConnectableServersError", "app.onDisconnectedEntered",
                           "tray.setDisconnected", "status.disconnected", "menu.disconnected", "region.disconnected"}),
              rig.log);
    rig.log.clear();
    // Now in Disconnected, hotspot detection runs showHotspotError between exit and entry. Only
    // menu and region react to entering Hotspot, and region gets its noInternet slot.
    emit rig.sender(C::ReachabilitySender)->connectionHotspotDetected();
    EXPECT_EQ(QStringList({"app.onDisconnectedExited", "app.showHotspotError", "app.onHotspotEntered", "menu.hotspot",
                           "region.noInternet"}),
              rig.log);
}

TEST(LoginStateMachineTest, ReactionsRunInOrder) {
    LoginRig rig(kLoginSenders, kLoginReceivers);
    rig.startIn(L::SigningIn);
    // Entering LoggedIn runs app.updateBandwidthUsageOnLogin after the menu reactions, so entry
    // reactions follow the table's order rather than being grouped by receiver.
    emit rig.sender(L::RegisterControllerSender)->successful();
    EXPECT_EQ(QStringList({"app.onSigningInExited", "app.onLoggedInEntered", "app.initVPNAfterLogin", "tray.show",
                           "menu.showSignOut", "menu.showConnectionStatus", "app.updateBandwidthUsageOnLogin"}),
              rig.log);
    rig.log.clear();
    emit rig.sender(L::TrayMenuSender)->signOutClicked();
    emit rig.sender(L::TrayMenuSender)->signOutClicked();  // SigningOut ignores a second one
    // One exit set from LoggedIn and one entry set of SigningOut; any reaction to the second
    // emission would lengthen this list.
    EXPECT_EQ(QStringList({"app.onLoggedInExited", "menu.hideSignOut", "menu.hideConnectionStatus",
                           "app.onSigningOutEntered", "app.clearAccount"}),
              rig.log);
}

// The application connects its handlers before the machine enters the state that reacts to the
// same signal, so its handler runs first and sees the old state.
TEST(ConnectionStateMachineTest, HandlerOnTheSameSignalSeesTheOldState) {
    ConnectionRig rig(kConnectionSenders, kConnectionReceivers);
    bool sawConnecting = false;
    // The lambda is tied to context, which is declared after rig and the flags, so the connection
    // is dropped before the captured locals go away.
    QObject context;
    QObject::connect(rig.sender(C::VPNControllerSender), &FakeSender::connected, &context, [&] {
        sawConnecting = rig.machine.isConnecting();
        rig.log.append("handler");
    });
    // startIn comes after the connect, so the handler's connection already exists when the machine
    // enters Connecting.
    rig.startIn(C::Connecting);
    emit rig.sender(C::VPNControllerSender)->connected();
    EXPECT_TRUE(sawConnecting);
    EXPECT_TRUE(rig.machine.isConnected());
    // first() on an empty list is undefined, so emptiness is asserted first. "handler" ahead of
    // "app.onConnectingExited" shows the handler ran before the transition.
    ASSERT_FALSE(rig.log.isEmpty());
    EXPECT_EQ("handler", rig.log.first());
}

// The VPN connection controller reports the service's events from the IPC thread: the handler and
// the machine both run queued on the GUI thread, still handler first.
TEST(ConnectionStateMachineTest, HandlerSeesTheOldStateWhenTheSignalComesFromAnotherThread) {
    ConnectionRig rig(kConnectionSenders, kConnectionReceivers);
    bool sawConnecting = false;
    bool onGuiThread = false;
    QObject context;
    QObject::connect(rig.sender(C::VPNControllerSender), &FakeSender::connected, &context, [&] {
        sawConnecting = rig.machine.isConnecting();
        onGuiThread = QThread::currentThread() == qApp->thread();
        rig.log.append("handler");
    });
    rig.startIn(C::Connecting);
    // The sender lives on the GUI thread while the signal is emitted from another thread. join
    // only guarantees that the emission finished, not that the handler or the transition has run
    // yet.
    std::thread ipc([&] { emit rig.sender(C::VPNControllerSender)->connected(); });
    ipc.join();
    // Pumps the GUI thread's queue until the transition has run, for at most 1000 rounds. The
    // expected log below puts the handler ahead of the exit reaction.
    for (int i = 0; i < 1000 && !rig.machine.isConnected(); ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(rig.machine.isConnected());
    EXPECT_TRUE(sawConnecting);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(QStringList({"handler", "app.onConnectingExited", "app.onConnectedEntered", "tray.setConnected",
                           "status.connected", "menu.connected", "region.connected"}),
              rig.log);
}

TEST(LoginStateMachineTest, HandlerOnReachabilitySeesInitial) {
    LoginRig rig(kLoginSenders, kLoginReceivers);
    // sawAvailable starts true so that a handler that never ran fails the EXPECT_FALSE below, just
    // as sawInitial starting false fails EXPECT_TRUE.
    bool sawInitial = false, sawAvailable = true;
    QObject context;
    QObject::connect(rig.sender(L::ReachabilitySender), &FakeSender::connectionAvailable, &context, [&] {
        sawInitial = rig.machine.isInitial();
        sawAvailable = rig.machine.connectionAvailable();
    });
    rig.startIn(L::Initial);
    emit rig.sender(L::ReachabilitySender)->connectionAvailable();
    EXPECT_TRUE(sawInitial);
    // Matches the table above: in Initial, connectionAvailable() is false even while the very
    // signal that makes it available is being delivered.
    EXPECT_FALSE(sawAvailable);
    EXPECT_TRUE(rig.machine.isLoggedOut());
}

// A welcome flow the user closes: the same emission asks the event loop to end and moves the
// machine to LoggedOut, whose reactions run before the loop ends.
TEST(LoginStateMachineTest, AbortedWhileSigningInLogsOutThenQuits) {
    LoginRig rig(kLoginSenders, kLoginReceivers);
    FakeSender* welcome = rig.sender(L::WelcomeControllerSender);
    // Connected with the string-based syntax before startIn enters SigningIn. The expected log
    // still ends with the LoggedOut reactions before aboutToQuit.
    QObject::connect(welcome, SIGNAL(aborted()), qApp, SLOT(quit()));
    QObject context;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context, [&] { rig.log.append("aboutToQuit"); });
    rig.startIn(L::SigningIn);
    // A zero-delay single shot makes the emission happen from inside exec(), once the event loop
    // runs, so quit has a loop to end.
    QTimer::singleShot(0, welcome, [welcome] { emit welcome->aborted(); });
    // The guard ends the loop with code 1 after 10 s and logs "timed out", so a missing quit fails
    // the checks below instead of hanging the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] { rig.log.append("timed out"); qApp->exit(1); });
    guard.start(10000);
    // exec returns 0 when quit ended the loop; the guard's exit(1) makes it 1.
    EXPECT_EQ(0, qApp->exec());
    EXPECT_TRUE(rig.machine.isLoggedOut());
    // LoggedOut's two entry reactions come after SigningIn's exit and before aboutToQuit; no
    // triggered() slot runs for this row.
    EXPECT_EQ(QStringList({"app.onSigningInExited", "app.onLoggedOutEntered", "app.onLoggedOut", "aboutToQuit"}), rig.log);
}

}  // namespace

#include "qvUIStateMachineTest.moc"
