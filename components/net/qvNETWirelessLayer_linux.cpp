// The wireless stack through nl80211 (see qvNETWirelessLayer.h).
//
// Two dumps are used, each a request with NLM_F_DUMP answered by a series of messages and a
// final NLMSG_DONE:
//     NL80211_CMD_GET_INTERFACE   every wireless interface: IFINDEX, IFNAME, IFTYPE, and SSID
//                                 while a station is connected or an ad hoc network is joined
//     NL80211_CMD_GET_SCAN        (IFINDEX given) the BSSs the interface knows; the one it
//                                 uses carries BSS_STATUS associated (1) or IBSS-joined (2),
//                                 and its elements in BSS_INFORMATION_ELEMENTS (else
//                                 BSS_BEACON_IES)
#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include "qvNETWirelessElements.h"
#include "qvNETWirelessLayer.h"

namespace qvNET {
namespace {

// An SSID is at most 32 bytes; a longer attribute is not taken.
constexpr size_t kMaxSsid = 32;

// Shared by the finish, ack and error callbacks of one dump. dump() reads it to end its receive
// loop and to decide success.
struct DumpState {
    int status = 1;  // 1 running, 0 done, negative: the kernel's error
};

// NLMSG_DONE ends a multipart dump; setting status to 0 stops the loop in dump().
int onFinish(nl_msg*, void* arg) {
    static_cast<DumpState*>(arg)->status = 0;
    return NL_SKIP;
}

// An acknowledgement also counts as completion, and NL_STOP ends this receive pass.
int onAck(nl_msg*, void* arg) {
    static_cast<DumpState*>(arg)->status = 0;
    return NL_STOP;
}

// Keeps the kernel's negative errno. An error field of zero or above is recorded as -1, so the
// dump reports failure either way.
int onError(sockaddr_nl*, nlmsgerr* error, void* arg) {
    static_cast<DumpState*>(arg)->status = error->error < 0 ? error->error : -1;
    return NL_STOP;
}

// Indexes the message's top-level nl80211 attributes by type, skipping the generic netlink header.
// The array must hold NL80211_ATTR_MAX + 1 entries.
void parseAttributes(nl_msg* message, nlattr** attributes) {
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
    nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr);
}

// Copies the payload as raw bytes, including embedded NULs, which SSIDs and element blobs may
// hold.
std::string bytesOf(const nlattr* attribute) {
    return std::string(static_cast<const char*>(nla_data(attribute)), static_cast<size_t>(nla_len(attribute)));
}

int onInterface(nl_msg* message, void* arg) {
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    parseAttributes(message, tb);
    if (tb[NL80211_ATTR_IFINDEX] == nullptr) return NL_SKIP;  // a device without a net interface
    WirelessInterface wireless;
    wireless.index = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
    if (tb[NL80211_ATTR_IFNAME] != nullptr) wireless.name = nla_get_string(tb[NL80211_ATTR_IFNAME]);
    // A missing IFTYPE counts as 0, which matches none of the client types, so such an interface
    // is never connected.
    const uint32_t type = tb[NL80211_ATTR_IFTYPE] != nullptr ? nla_get_u32(tb[NL80211_ATTR_IFTYPE]) : 0;
    const bool client = type == NL80211_IFTYPE_STATION || type == NL80211_IFTYPE_P2P_CLIENT ||
                        type == NL80211_IFTYPE_ADHOC;
    // Only station, P2P client and ad hoc interfaces count, and only while the kernel reports an
    // SSID. Any other type, such as an access point, stays not connected even with an SSID.
    wireless.connected = client && tb[NL80211_ATTR_SSID] != nullptr;
    static_cast<std::vector<WirelessInterface>*>(arg)->push_back(wireless);
    return NL_SKIP;
}

struct ScanResult {
    bool found = false;
    WirelessConnection connection;
};

int onBss(nl_msg* message, void* arg) {
    auto* result = static_cast<ScanResult*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    parseAttributes(message, tb);
    // Once the first associated or joined BSS is found, the rest of the dump still arrives but is
    // skipped.
    if (result->found || tb[NL80211_ATTR_BSS] == nullptr) return NL_SKIP;
    nlattr* bss[NL80211_BSS_MAX + 1] = {};
    if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], nullptr) != 0) return NL_SKIP;
    if (bss[NL80211_BSS_STATUS] == nullptr) return NL_SKIP;
    const uint32_t status = nla_get_u32(bss[NL80211_BSS_STATUS]);
    if (status != NL80211_BSS_STATUS_ASSOCIATED && status != NL80211_BSS_STATUS_IBSS_JOINED) return NL_SKIP;
    // BSS_INFORMATION_ELEMENTS is preferred over BSS_BEACON_IES. With neither, the empty string
    // yields kOpen and an empty SSID.
    const nlattr* elements = bss[NL80211_BSS_INFORMATION_ELEMENTS] != nullptr ? bss[NL80211_BSS_INFORMATION_ELEMENTS]
                                                                              : bss[NL80211_BSS_BEACON_IES];
    const std::string bytes = elements != nullptr ? bytesOf(elements) : std::string();
    result->found = true;
    // IBSS_JOINED is the ad hoc case, which the enumerator rejects through this false.
    result->connection.infrastructure = status == NL80211_BSS_STATUS_ASSOCIATED;
    result->connection.authAlgorithm = authAlgorithmFromElements(bytes);
    result->connection.ssid = ssidFromElements(bytes);
    return NL_SKIP;
}

class Nl80211Layer : public WirelessLayer {
public:
    // A failed allocation, connection or family lookup leaves family_ negative. Every later dump
    // then returns false, and the layer reports no wireless stack.
    Nl80211Layer() {
        socket_ = nl_socket_alloc();
        if (socket_ == nullptr) return;
        if (genl_connect(socket_) == 0) family_ = genl_ctrl_resolve(socket_, "nl80211");
    }
    ~Nl80211Layer() override {
        if (socket_ != nullptr) nl_socket_free(socket_);
    }
    Nl80211Layer(const Nl80211Layer&) = delete;
    Nl80211Layer& operator=(const Nl80211Layer&) = delete;

    bool interfaces(std::vector<WirelessInterface>& list) override {
        std::vector<WirelessInterface> found;
        if (!dump(NL80211_CMD_GET_INTERFACE, 0, onInterface, &found)) return false;
        // The list is swapped only on success, so the caller's list is untouched when the dump
        // fails.
        list.swap(found);
        return true;
    }

    bool currentConnection(const WirelessInterface& wireless, WirelessConnection& connection) override {
        ScanResult result;
        if (!dump(NL80211_CMD_GET_SCAN, wireless.index, onBss, &result) || !result.found) return false;
        connection = result.connection;
        // A hidden network leaves the SSID element empty, so the SSID is taken from the interface
        // dump instead.
        if (connection.ssid.empty()) connection.ssid = connectedSsid(wireless.index);
        if (connection.ssid.size() > kMaxSsid) connection.ssid.resize(kMaxSsid);
        return true;
    }

private:
    // Runs one dump request (for one interface when index is not 0); false on any failure.
    bool dump(uint8_t command, uint32_t index, int (*handler)(nl_msg*, void*), void* arg) {
        if (family_ < 0) return false;
        nl_msg* message = nlmsg_alloc();
        if (message == nullptr) return false;
        // NL_AUTO_PORT and NL_AUTO_SEQ leave the port and sequence number for nl_send_auto to fill
        // in.
        bool ok = genlmsg_put(message, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, NLM_F_DUMP, command, 0) != nullptr;
        if (ok && index != 0) ok = nla_put_u32(message, NL80211_ATTR_IFINDEX, index) == 0;
        nl_cb* callbacks = ok ? nl_cb_alloc(NL_CB_DEFAULT) : nullptr;
        DumpState state;
        if (callbacks != nullptr) {
            nl_cb_set(callbacks, NL_CB_VALID, NL_CB_CUSTOM, handler, arg);
            nl_cb_set(callbacks, NL_CB_FINISH, NL_CB_CUSTOM, onFinish, &state);
            nl_cb_set(callbacks, NL_CB_ACK, NL_CB_CUSTOM, onAck, &state);
            nl_cb_err(callbacks, NL_CB_CUSTOM, onError, &state);
            if (nl_send_auto(socket_, message) < 0) state.status = -1;
            // Each nl_recvmsgs call handles one batch of replies. The loop runs until a finish,
            // ack or error callback, or a receive failure, moves status away from the running
            // value 1.
            while (state.status > 0) {
                if (nl_recvmsgs(socket_, callbacks) < 0 && state.status > 0) state.status = -1;
            }
            nl_cb_put(callbacks);
        }
        nlmsg_free(message);
        // Success needs the callbacks to have been made and the dump to have ended with status 0.
        return callbacks != nullptr && state.status == 0;
    }

    // The SSID the kernel reports for the interface (hidden networks announce none).
    std::string connectedSsid(uint32_t index) {
        struct Found {
            uint32_t index;
            std::string ssid;
        } found{index, std::string()};
        // A second interface dump. Its failure is ignored and leaves the returned SSID empty.
        dump(NL80211_CMD_GET_INTERFACE, 0,
             [](nl_msg* message, void* arg) -> int {
                 auto* f = static_cast<Found*>(arg);
                 nlattr* tb[NL80211_ATTR_MAX + 1] = {};
                 parseAttributes(message, tb);
                 if (tb[NL80211_ATTR_IFINDEX] != nullptr && nla_get_u32(tb[NL80211_ATTR_IFINDEX]) == f->index &&
                     tb[NL80211_ATTR_SSID] != nullptr) {
                     f->ssid = bytesOf(tb[NL80211_ATTR_SSID]);
                 }
                 return NL_SKIP;
             },
             &found);
        return found.ssid;
    }

    nl_sock* socket_ = nullptr;
    int family_ = -1;
};

}  // namespace

// Each call makes a new layer with its own socket, which the destructor frees when the last shared
// pointer goes.
std::shared_ptr<WirelessLayer> systemWirelessLayer() { return std::make_shared<Nl80211Layer>(); }

}  // namespace qvNET
