/*
 * Implements Account as a handle on a shared Impl that holds the signal and the four fields.
 * Setters compare first and raise `changed` only on a real difference, while clearAPIToken raises
 * it unconditionally. Container code connects to `changed` through connectChanged to forward
 * account edits.
 */
#include "qvACCVPNAccount.h"

namespace qvACC {
namespace VPN {

struct Account::Impl {
    ChangedSignal changed;
    APIToken apiToken;
    Device device;
    SubscriberID subscriberID;
    RegionCountryCode regionCountryCode;
};

Account::Account() : impl_(std::make_shared<Impl>()) {}

// The read factory yields an empty account for read to fill.
Account::Account(qvIO::ReadInterface&) : Account() {}

// Delegating to the default constructor gives the copy its own Impl and a fresh signal. Only the
// four fields are then copied, so slots connected to `other` never fire for the copy.
Account::Account(const Account& other) : Account() {
    impl_->apiToken = other.impl_->apiToken;
    impl_->device = other.impl_->device;
    impl_->subscriberID = other.impl_->subscriberID;
    impl_->regionCountryCode = other.impl_->regionCountryCode;
}

bool operator==(const Account& a, const Account& b) {
    return a.impl_->apiToken == b.impl_->apiToken && a.impl_->device == b.impl_->device &&
           a.impl_->subscriberID == b.impl_->subscriberID && a.impl_->regionCountryCode == b.impl_->regionCountryCode;
}

// `other` arrives by value, so swapping moves the old fields into it, and they are destroyed when
// it goes. Checking equality first avoids a signal when nothing would change.
void Account::assign(Account other) {
    if (*this == other) return;
    impl_->apiToken.swap(other.impl_->apiToken);
    impl_->device.swap(other.impl_->device);
    impl_->subscriberID.swap(other.impl_->subscriberID);
    impl_->regionCountryCode.swap(other.impl_->regionCountryCode);
    impl_->changed(true);
}

const APIToken& Account::apiToken() const { return impl_->apiToken; }
const Device& Account::device() const { return impl_->device; }
const SubscriberID& Account::subscriberID() const { return impl_->subscriberID; }
const RegionCountryCode& Account::regionCountryCode() const { return impl_->regionCountryCode; }

void Account::setAPIToken(const APIToken& token) {
    if (impl_->apiToken == token) return;
    impl_->apiToken = token;
    impl_->changed(true);
}

void Account::setDevice(const Device& device) {
    if (impl_->device == device) return;
    impl_->device = device;
    impl_->changed(true);
}

void Account::setSubscriberID(const SubscriberID& id) {
    if (impl_->subscriberID == id) return;
    impl_->subscriberID = id;
    impl_->changed(true);
}

void Account::setRegionCountryCode(const RegionCountryCode& code) {
    if (impl_->regionCountryCode == code) return;
    impl_->regionCountryCode = code;
    impl_->changed(false);
}

void Account::clearAPIToken() {
    impl_->apiToken = APIToken();
    impl_->changed(true);
}

// The slot lives in this Impl's signal. Copies made later do not carry it.
boost::signals2::connection Account::connectChanged(const ChangedSignal::slot_type& slot) {
    return impl_->changed.connect(slot);
}

void Account::write(qvIO::WriteContext& out) const {
    out.beginSubObject();
    impl_->apiToken.write(out);
    out.endSubObject();
    out.beginSubObject();
    impl_->device.write(out);
    out.endSubObject();
    out.beginSubObject();
    impl_->subscriberID.write(out);
    out.endSubObject();
    out.beginSubObject();
    impl_->regionCountryCode.write(out);
    out.endSubObject();
}

// Reading into locals leaves the current fields untouched until all four bodies have been read.
void Account::read(qvIO::ReadContext& in) {
    APIToken token;
    Device device;
    SubscriberID id;
    RegionCountryCode code;
    in.beginSubObject();
    token.read(in);
    in.endSubObject();
    in.beginSubObject();
    device.read(in);
    in.endSubObject();
    in.beginSubObject();
    id.read(in);
    in.endSubObject();
    in.beginSubObject();
    code.read(in);
    in.endSubObject();
    impl_->apiToken = std::move(token);
    impl_->device = std::move(device);
    impl_->subscriberID = std::move(id);
    impl_->regionCountryCode = std::move(code);
}

}  // namespace VPN
}  // namespace qvACC
