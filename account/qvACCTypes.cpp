/*
 * Defines the stored name texts of the account types and registers each type under its text with a
 * message registry. The account file's reader compares the names it meets against
 * registry.typeName for Account and AccountsContainer. These texts therefore decide whether a
 * saved document of either layout is recognized.
 */
#include "qvACCTypes.h"

#include "qvACCAPIToken.h"
#include "qvACCDevice.h"
#include "qvACCDeviceID.h"
#include "qvACCPassword.h"
#include "qvACCSubscriberID.h"
#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvIOMessageRegistry.h"

namespace qvACC {

const char* const kAPITokenTypeName = "com.quenvar.account.api_token";
const char* const kDeviceTypeName = "com.quenvar.account.device";
const char* const kDeviceIDTypeName = "com.quenvar.account.device_id";
const char* const kPasswordTypeName = "com.quenvar.account.password";
const char* const kSubscriberIDTypeName = "com.quenvar.account.subscriber_id";
const char* const kAccountTypeName = "com.quenvar.account.vpn.account";
const char* const kAccountsContainerTypeName = "com.quenvar.account.vpn.account_container";

// Every serializable account type must be registered here before a read or write. Otherwise the
// registry has no serializer or name for it.
void registerTypes(qvIO::MessageRegistry& registry) {
    registry.registerType<APIToken>(kAPITokenTypeName);
    registry.registerType<Device>(kDeviceTypeName);
    registry.registerType<DeviceID>(kDeviceIDTypeName);
    registry.registerType<Password>(kPasswordTypeName);
    registry.registerType<SubscriberID>(kSubscriberIDTypeName);
    registry.registerType<VPN::Account>(kAccountTypeName);
    registry.registerType<VPN::AccountsContainer>(kAccountsContainerTypeName);
}

}  // namespace qvACC
