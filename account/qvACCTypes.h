#pragma once
// The account model's type names, registered in this order by registerTypes:
//     qvACC::APIToken                   "com.quenvar.account.api_token"
//     qvACC::Device                     "com.quenvar.account.device"
//     qvACC::DeviceID                   "com.quenvar.account.device_id"
//     qvACC::Password                   "com.quenvar.account.password"
//     qvACC::SubscriberID               "com.quenvar.account.subscriber_id"
//     qvACC::VPN::Account               "com.quenvar.account.vpn.account"
//     qvACC::VPN::AccountsContainer     "com.quenvar.account.vpn.account_container"
// (qvACC::RegionCountryCode travels only inside an account and has no name.) Stored files and
// the saved-state commands depend on these texts.
namespace qvIO {
class MessageRegistry;
}

namespace qvACC {

extern const char* const kAPITokenTypeName;
extern const char* const kDeviceTypeName;
extern const char* const kDeviceIDTypeName;
extern const char* const kPasswordTypeName;
extern const char* const kSubscriberIDTypeName;
extern const char* const kAccountTypeName;
extern const char* const kAccountsContainerTypeName;

void registerTypes(qvIO::MessageRegistry& registry);

}  // namespace qvACC
