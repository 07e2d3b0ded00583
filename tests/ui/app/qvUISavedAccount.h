#pragma once
// An entry of the account list the service keeps, as the client tests write one: a subscriber's
// address, session token, device (its password "pw-" and the device id) and region.
#include <memory>
#include <string>

#include "qvACCVPNAccount.h"

namespace qvUITest {

inline std::shared_ptr<qvACC::VPN::Account> savedAccount(const std::string& address, const std::string& token,
                                                         const std::string& device, const std::string& region = "") {
    auto account = std::make_shared<qvACC::VPN::Account>();
    account->setSubscriberID(qvACC::SubscriberID(address));
    account->setAPIToken(qvACC::APIToken(token));
    account->setDevice(qvACC::Device(qvACC::DeviceID(device), qvACC::Password("pw-" + device)));
    account->setRegionCountryCode(qvACC::RegionCountryCode(region));
    return account;
}

}  // namespace qvUITest
