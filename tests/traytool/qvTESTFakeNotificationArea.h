#pragma once
// A notification-area runtime and service of the test's making. It offers the service class
// in either generation or both (or not at all), reports its items to a registered callback
// (on a thread of its own when asked, as the real service may), and records every call the
// tool makes: thread initialisation, object creation, registration and set-preference.
//
// Configure it before the run; read the records after it. Set-preference calls may arrive on
// the delivering thread: they are recorded under a lock, and the register call joins that
// thread before it returns.
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvTRAYNotificationArea.h"

namespace qvTEST {

class FakeNotificationArea : public qvTRAY::NotificationArea {
public:
    // What the service offers.
    bool registered = true;
    bool offersOlder = true;
    bool offersNewer = true;
    bool createsNull = false;       // creation succeeds but yields no object
    bool deliverOnThread = false;   // report the items from a thread of the fake's own

    struct CreateCall {
        qvTRAY::Guid classId;
        uint32_t context;
        qvTRAY::Guid interfaceId;
    };
    struct Registration {
        int generation;           // 7 or 8
        bool valueGiven;          // the newer form's second argument was not null
        uint32_t value;           // what it pointed to
        bool callbackAnswered;    // the callback answered the query for its interface
    };
    struct PreferenceCall {
        int generation;
        const qvTRAY::Item* passed;  // the record the tool handed over
        qvTRAY::Item record;         // its content during the call
        std::string programName;
        std::thread::id thread;
    };

    // Adds an icon; a null name gives an item without a name. The fields the tool copies get
    // values of their own per item, and the preference starts at 7.
    const qvTRAY::Item& addItem(const char* programName);
    const std::deque<qvTRAY::Item>& items() const { return items_; }

    qvTRAY::Result initialiseThread() override;
    qvTRAY::Result createInstance(const qvTRAY::Guid& classId, uint32_t context, const qvTRAY::Guid& interfaceId,
                                  void** object) override;

    int initialiseCalls() const { return initialiseCalls_; }
    const std::vector<CreateCall>& creates() const { return creates_; }
    const std::vector<Registration>& registrations() const { return registrations_; }
    std::vector<PreferenceCall> preferenceCalls() const;

private:
    struct Older : qvTRAY::OlderNotificationService {
        explicit Older(FakeNotificationArea* owner) : area(owner) {}
        FakeNotificationArea* area;
        qvTRAY::Result registerCallback(qvTRAY::NotificationCallback* callback) override;
        qvTRAY::Result setPreference(const qvTRAY::Item* item) override;
    };
    struct Newer : qvTRAY::NewerNotificationService {
        explicit Newer(FakeNotificationArea* owner) : area(owner) {}
        FakeNotificationArea* area;
        qvTRAY::Result registerCallback(qvTRAY::NotificationCallback* callback, uint32_t* value) override;
        qvTRAY::Result setPreference(const qvTRAY::Item* item) override;
    };

    qvTRAY::Result registerWith(int generation, qvTRAY::NotificationCallback* callback, uint32_t* value);
    void deliver(qvTRAY::NotificationCallback* callback);
    qvTRAY::Result recordPreference(int generation, const qvTRAY::Item* item);

    Older older_{this};
    Newer newer_{this};
    std::deque<std::string> names_;
    std::deque<qvTRAY::Item> items_;
    int initialiseCalls_ = 0;
    std::vector<CreateCall> creates_;
    std::vector<Registration> registrations_;
    mutable std::mutex mutex_;  // guards preferenceCalls_
    std::vector<PreferenceCall> preferenceCalls_;
};

}  // namespace qvTEST
