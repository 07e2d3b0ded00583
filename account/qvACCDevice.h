#pragma once
// qvACC::Device: the device credentials issued for this machine (id and password). The
// password is a secret: never logged.
//
// Serialized body:
//     sub { <DeviceID body> }
//     sub { <Password body> }
// Plain value: no locks, no signals.
#include "qvACCDeviceID.h"
#include "qvACCPassword.h"

namespace qvACC {

class Device {
public:
    Device() = default;
    explicit Device(qvIO::ReadInterface&) {}
    Device(DeviceID id, Password password) : id_(std::move(id)), password_(std::move(password)) {}

    const DeviceID& id() const { return id_; }
    const Password& password() const { return password_; }
    // Both texts set.
    bool isValid() const { return valueIsSet(id_) && valueIsSet(password_); }

    void swap(Device& other) {
        id_.swap(other.id_);
        password_.swap(other.password_);
    }
    friend bool operator==(const Device& a, const Device& b) { return a.id_ == b.id_ && a.password_ == b.password_; }
    friend bool operator!=(const Device& a, const Device& b) { return !(a == b); }

    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

private:
    DeviceID id_;
    Password password_;
};

}  // namespace qvACC
