/*
 * Checks how adapters and the primary MAC address are read from a sysfs-style folder tree and
 * chosen, using a /sys/class/net built in a temp folder. FakeSysfs writes each interface's
 * ifindex, type and address files, plus a device link for cards and a wireless folder for wireless
 * ones. Tests pass root() in place of the real sysfs path. The MACAddress test pins down the text
 * form (lower-case hex joined by colons) and validity (the default and all-zero addresses are
 * invalid).
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "qvNETNetworkAdapters.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvNET::MACAddress;

// A default-constructed address prints as an empty string. Any non-zero byte makes an address
// valid: here only the last byte is 1.
TEST(MACAddress, TextFormAndValidity) {
    EXPECT_EQ("00:1a:2b:3c:4d:5e", MACAddress(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E).toString());
    // The array form takes the six bytes in order, so 0xff prints first as "ff".
    const uint8_t bytes[6] = {0xff, 0x01, 0x00, 0x00, 0x00, 0xa0};
    EXPECT_EQ("ff:01:00:00:00:a0", MACAddress(bytes).toString());
    EXPECT_FALSE(MACAddress().isValid());
    EXPECT_EQ("", MACAddress().toString());
    EXPECT_FALSE(MACAddress(0, 0, 0, 0, 0, 0).isValid());
    EXPECT_TRUE(MACAddress(0, 0, 0, 0, 0, 1).isValid());
}

// A /sys/class/net of the test's making.
class FakeSysfs : public qvTEST::TempFolderTest {
protected:
    // One interface's entries, one field per file or marker that add writes.
    struct Interface {
        std::string name;
        int index;
        int type;               // ARP hardware type
        std::string address;    // as sysfs writes it
        bool card;              // has a device link
        bool wireless;
    };

    // Each value gets a trailing newline, as sysfs writes it. The device link, made only for
    // cards, is a symlink to the temp folder. The wireless marker is an empty folder.
    void add(const Interface& i) {
        const fs::path folder = temp.path() / i.name;
        temp.write(i.name + "/ifindex", std::to_string(i.index) + "\n");
        temp.write(i.name + "/type", std::to_string(i.type) + "\n");
        temp.write(i.name + "/address", i.address + "\n");
        if (i.card) fs::create_directory_symlink(temp.path(), folder / "device");
        if (i.wireless) fs::create_directories(folder / "wireless");
    }
    std::string root() const { return temp.path().string(); }
};

// Only interfaces with a device link are cards, listed by ifindex rather than by the order they
// were added: enp0s31f6 (3) comes before wlp3s0 (12). lo and veth7 have no link, so they are left
// out of the card list but still appear among the adapters.
TEST_F(FakeSysfs, CardsAreDevicesInIndexOrder) {
    add({"lo", 1, 772, "00:00:00:00:00:00", false, false});
    add({"wlp3s0", 12, 1, "a4:b1:c2:d3:e4:f5", true, true});
    add({"enp0s31f6", 3, 1, "00:1a:2b:3c:4d:5e", true, false});
    add({"veth7", 2, 1, "de:ad:be:ef:00:01", false, false});
    EXPECT_EQ((std::vector<std::string>{"enp0s31f6", "wlp3s0"}), qvNET::networkCardServiceNames(root()));

    const auto adapters = qvNET::networkAdapters(root());
    // All four adapters come back sorted by index (lo 1, veth7 2, enp0s31f6 3, wlp3s0 12), which
    // is why [2] is the Ethernet card and [3] the wireless one. lo's ARP type 772 maps to
    // kIfTypeOther.
    ASSERT_EQ(4u, adapters.size());
    EXPECT_EQ("lo", adapters[0].name);
    EXPECT_EQ(qvNET::kIfTypeOther, adapters[0].ifType);
    EXPECT_EQ(qvNET::kIfTypeEthernet, adapters[2].ifType);
    EXPECT_EQ(qvNET::kIfTypeWireless, adapters[3].ifType);
    EXPECT_EQ((std::vector<uint8_t>{0xa4, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}), adapters[3].physicalAddress);
    // The primary address is the first card in index order.
    EXPECT_EQ("00:1a:2b:3c:4d:5e", qvNET::primaryMACAddress(root()).toString());
}

// ib0 (index 2) has ARP type 32 and a 20-byte address, and eth9 has an unparsable address, so both
// are passed over. wlan0 at index 4 qualifies even though it is wireless, and it wins over eth1 at
// index 5.
TEST_F(FakeSysfs, PrimaryAddressSkipsCardsThatDoNotQualify) {
    // A card of another type first, one with a long address, then a wireless card.
    add({"ib0", 2, 32, "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de", true, false});
    add({"eth9", 3, 1, "not an address", true, false});
    add({"wlan0", 4, 1, "a4:b1:c2:d3:e4:f5", true, true});
    add({"eth1", 5, 1, "00:1a:2b:3c:4d:5e", true, false});
    EXPECT_EQ("a4:b1:c2:d3:e4:f5", qvNET::primaryMACAddress(root()).toString());
}

// A bridge without a device link is no card. A root folder that does not exist also gives the
// invalid all-zero address.
TEST_F(FakeSysfs, NoCardsGiveTheZeroAddress) {
    add({"lo", 1, 772, "00:00:00:00:00:00", false, false});
    add({"br0", 2, 1, "02:42:ac:11:00:02", false, false});
    EXPECT_TRUE(qvNET::networkCardServiceNames(root()).empty());
    EXPECT_FALSE(qvNET::primaryMACAddress(root()).isValid());
    EXPECT_FALSE(qvNET::primaryMACAddress((temp.path() / "missing").string()).isValid());
}

// Names are tried in the given order, and the first adapter matching a name exactly with an
// Ethernet or wireless type wins. virt0 (type 53) is skipped, an unknown name ("gone") is skipped,
// "ETH0" matches nothing, and an empty list gives the invalid address.
TEST(PrimaryMACAddress, ChoiceFollowsTheCardOrderAndExactNames) {
    using qvNET::NetworkAdapter;
    const std::vector<NetworkAdapter> adapters = {
        {"virt0", 53, {1, 2, 3, 4, 5, 6}},
        {"eth0", qvNET::kIfTypeEthernet, {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
        {"wifi0", qvNET::kIfTypeWireless, {0xa4, 0, 0, 0, 0, 1}},
    };
    EXPECT_EQ("00:1a:2b:3c:4d:5e", qvNET::choosePrimaryMACAddress({"virt0", "eth0", "wifi0"}, adapters).toString());
    EXPECT_EQ("a4:00:00:00:00:01", qvNET::choosePrimaryMACAddress({"gone", "wifi0", "eth0"}, adapters).toString());
    EXPECT_FALSE(qvNET::choosePrimaryMACAddress({"ETH0", "virt0"}, adapters).isValid());
    EXPECT_FALSE(qvNET::choosePrimaryMACAddress({}, adapters).isValid());
}

}  // namespace
