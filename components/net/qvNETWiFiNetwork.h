#pragma once
// qvNET::WiFiNetwork: the Wi-Fi network one wireless interface is connected to: how it is
// secured and its SSID. Copies share one immutable record; any thread.
//
// The security kind comes from the 802.11 authentication algorithm of the connection, as
// numbered below (the Native Wi-Fi DOT11_AUTH_ALGORITHM numbers, which the client's history
// and warnings were built on); the cipher is not consulted, so a WEP network with open-system
// authentication is Open.
//
//     algorithm                          value         kind
//     open system                        1             0 Open
//     shared key                         2             1 SharedKey
//     WPA (802.1X)                       3             3 WPAEnterprise
//     WPA-PSK                            4             2 WPAPersonal
//     RSNA (WPA2, 802.1X)                6             5 WPA2Enterprise
//     RSNA-PSK (WPA2-Personal)           7             4 WPA2Personal
//     anything else (WPA3, OWE, ...)                   8 Unknown
#include <memory>
#include <string>

namespace qvNET {

namespace AuthAlgorithm {
inline constexpr int kOpen = 1;
inline constexpr int kSharedKey = 2;
inline constexpr int kWPA = 3;
inline constexpr int kWPAPSK = 4;
inline constexpr int kWPANone = 5;
inline constexpr int kRSNA = 6;
inline constexpr int kRSNAPSK = 7;
inline constexpr int kWPA3 = 8;
inline constexpr int kWPA3SAE = 9;
inline constexpr int kOWE = 10;
inline constexpr int kWPA3Enterprise = 11;
// An algorithm this program has no number for.
inline constexpr int kOther = -1;
}  // namespace AuthAlgorithm

class WiFiNetwork {
public:
    enum Security {
        Open = 0,
        SharedKey = 1,
        WPAPersonal = 2,
        WPAEnterprise = 3,
        WPA2Personal = 4,
        WPA2Enterprise = 5,
        Unknown = 8,
    };

    WiFiNetwork(int security, const std::string& ssid);

    int security() const;
    // The SSID's raw bytes (0 to 32), as the network announces them: not text, may hold NUL.
    const std::string& ssid() const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// The security kind of an authentication algorithm (table above).
int securityKindFor(int authAlgorithm);

}  // namespace qvNET
