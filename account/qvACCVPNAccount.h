#pragma once
// qvACC::VPN::Account: one account with the web service: its API token, the device
// credentials, the subscriber id and the chosen region, and a change signal.
//
// A handle on its own implementation: copying an Account copies the four fields into a new
// implementation with a new, unconnected signal (a deep copy; nothing is shared). Assignment
// (assign, operator=) takes all four fields and raises `changed` with true unless they were
// all equal already. Setters raise `changed` only when the value differs: with true, except
// the region code (false: a region change alone is not an account change worth saving).
//
// Serialized body: four object nodes, in this order, holding the bodies of the API token, the
// device, the subscriber id and the region code. Reading assigns without raising `changed`.
//
// Threads: used by one thread at a time; slots run on the thread that calls the setter.
#include "qvACCAPIToken.h"
#include "qvACCDevice.h"
#include "qvACCRegionCountryCode.h"
#include "qvACCSubscriberID.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>

namespace qvACC {
namespace VPN {

class Account {
public:
    using ChangedSignal = boost::signals2::signal<void(bool)>;

    Account();
    explicit Account(qvIO::ReadInterface&);
    Account(const Account& other);
    Account& operator=(Account other) {
        assign(std::move(other));
        return *this;
    }

    // Takes the four fields of other; raises changed(true) unless all four were equal.
    void assign(Account other);

    const APIToken& apiToken() const;
    const Device& device() const;
    const SubscriberID& subscriberID() const;
    const RegionCountryCode& regionCountryCode() const;

    void setAPIToken(const APIToken& token);
    void setDevice(const Device& device);
    void setSubscriberID(const SubscriberID& id);
    void setRegionCountryCode(const RegionCountryCode& code);
    // Empties the token and raises changed(true), even when it was empty already.
    void clearAPIToken();

    boost::signals2::connection connectChanged(const ChangedSignal::slot_type& slot);

    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

    friend bool operator==(const Account& a, const Account& b);
    friend bool operator!=(const Account& a, const Account& b) { return !(a == b); }

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvACC
