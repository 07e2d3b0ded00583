#include "qvNETNCSI.h"

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvCORSettings.h"
#include "qvNETHttpGetRequest.h"
#include "qvNETProxyCredentialsManager.h"

namespace qvNET {
namespace {

constexpr size_t kLoggedBodyLength = 256;
constexpr int kNoResponseCode = 7;  // what a transfer that brought nothing back counts as

struct Resource {
    std::string url;
    std::string expectedBody;
};

// Never started: only its cancelled flag is used, which the HTTP layer's progress check
// reads, so that cancelling it aborts the attempt's transfer.
class TransferAbort : public qvCOR::AsyncTask {
public:
    void run() override {}
};

// One attempt: the request runs on a thread of its own, which writes only into this object
// (under its mutex); the waiting thread reads the results only after `done`.
class HttpProber {
public:
    HttpProber(Resource resource, ProxyConfigPtr proxyConfig)
        : resource_(std::move(resource)), proxyConfig_(std::move(proxyConfig)),
          abort_(std::make_shared<TransferAbort>()) {}

    // The attempt thread's body.
    void perform() {
        qvCOR::logAndContinue(kLog, "HttpProber: request failed", [this] { performRequest(); },
                              log4cxx::Level::getWarn());
        boost::lock_guard<boost::mutex> lock(mutex_);
        done_ = true;
        finished_.notify_all();
    }

    // True once the attempt thread has nothing left to do but end.
    bool isDone() {
        boost::lock_guard<boost::mutex> lock(mutex_);
        return done_;
    }

    // True when the attempt ended within the time; a boost interruption point.
    bool waitFor(int milliseconds) {
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(milliseconds);
        boost::unique_lock<boost::mutex> lock(mutex_);
        return finished_.wait_until(lock, deadline, [this] { return done_; });
    }

    // Ends the transfer at libcurl's next progress check (about once a second at the latest).
    void abort() { abort_->cancel(); }

    int httpStatus() const { return httpStatus_; }
    bool matched() const { return matched_; }
    const ProxyPtr& proxy() const { return proxy_; }

private:
    void performRequest() {
        HttpGetRequest request;
        request.setURL(resource_.url);
        request.setQuickExit(true);  // aborted, it does not wait for a name lookup to end
        if (proxyConfig_) request.setProxyConfig(proxyConfig_);
        request.setTask(abort_.get());
        const HttpResponsePtr response = request.perform();
        if (!response) {
            QV_LOG_WARN(kLog, "HttpProber: No response or operation cancelled.");
            networkCode_ = kNoResponseCode;
            return;
        }
        networkCode_ = response->networkCode();
        httpStatus_ = response->httpStatus();
        connectStatus_ = response->connectStatus();
        if (response->proxyAuthenticationRequired()) {
            proxy_ = response->proxy();
            QV_LOG_WARN(kLog, "HttpProber: Proxy authentication required.");
        } else if (httpStatus_ == 200) {
            matched_ = response->body() == resource_.expectedBody;
            if (!matched_) {
                QV_LOG_WARN(kLog, "HttpProber: Response data mismatch. Got back: "
                                         << response->body().substr(0, kLoggedBodyLength));
            }
        } else {
            QV_LOG_WARN(kLog, "HttpProber: Response had the following status: error: "
                                     << networkCode_ << " connectStatus: " << connectStatus_
                                     << " httpStatus: " << httpStatus_);
        }
    }

    const Resource resource_;
    const ProxyConfigPtr proxyConfig_;
    const std::shared_ptr<TransferAbort> abort_;
    int networkCode_ = 0;
    int httpStatus_ = 0;
    int connectStatus_ = 0;
    bool matched_ = false;
    ProxyPtr proxy_;

    boost::mutex mutex_;
    boost::condition_variable finished_;
    bool done_ = false;
};

// The attempts a test stopped waiting for (its time-out passed, it was interrupted, it threw):
// each was told to abort and ends on its own, at libcurl's next progress check (about a second),
// its transfer leaving a name lookup under way to libcurl's own thread. They are joined here and
// not by the test, which answers at its drawn time whatever the resolver does: the ended ones
// when another attempt comes in, all of them by NCSI::endAbandonedAttempts (the client's exit,
// before the log and the HTTP layer go) or, in a program that does not call it, when this
// object's static goes. Any thread; the lock guards the list only (joins run outside it).
class AbandonedAttempts {
public:
    static AbandonedAttempts& instance() {
        static AbandonedAttempts attempts;
        return attempts;
    }
    AbandonedAttempts(const AbandonedAttempts&) = delete;
    AbandonedAttempts& operator=(const AbandonedAttempts&) = delete;
    ~AbandonedAttempts() { endAll(); }

    void add(std::shared_ptr<HttpProber> prober, std::thread thread) {
        std::vector<Attempt> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto still = std::partition(attempts_.begin(), attempts_.end(),
                                              [](Attempt& attempt) { return !attempt.prober->isDone(); });
            std::move(still, attempts_.end(), std::back_inserter(ended));
            attempts_.erase(still, attempts_.end());
            attempts_.push_back({std::move(prober), std::move(thread)});
        }
        for (Attempt& attempt : ended) attempt.thread.join();  // done: nothing left but to end
    }

    void endAll() {
        std::vector<Attempt> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            all.swap(attempts_);
        }
        for (Attempt& attempt : all) {
            attempt.prober->abort();
            attempt.thread.join();
        }
    }

private:
    AbandonedAttempts() = default;

    struct Attempt {
        std::shared_ptr<HttpProber> prober;
        std::thread thread;
    };
    std::mutex mutex_;
    std::vector<Attempt> attempts_;
};

// The thread of one attempt. On every way out of the attempt (an answer, the time-out, an
// interruption, an exception) its transfer is told to abort; a thread that is done is joined
// here, any other goes to the abandoned attempts, so the test never waits for it.
struct AttemptThread {
    explicit AttemptThread(std::shared_ptr<HttpProber> prober) : prober(std::move(prober)) {}
    AttemptThread(const AttemptThread&) = delete;
    AttemptThread& operator=(const AttemptThread&) = delete;
    ~AttemptThread() {
        if (!thread.joinable()) return;
        prober->abort();  // harmless once the attempt has ended
        if (prober->isDone()) {
            thread.join();
        } else {
            AbandonedAttempts::instance().add(prober, std::move(thread));
        }
    }

    const std::shared_ptr<HttpProber> prober;
    std::thread thread;
};

// One test: walks the resources in order; the first that does not pass decides.
class NetworkProber {
public:
    NetworkProber(int minimumTimeout, int maximumTimeout, std::vector<Resource> resources, ProxyConfigPtr config)
        : minimumTimeout_(minimumTimeout), maximumTimeout_(maximumTimeout), resources_(std::move(resources)),
          proxyConfig_(std::move(config)) {}

    NCSI::Result requestContent() {
        for (const Resource& resource : resources_) {
            for (;;) {  // a new attempt for the same resource after credentials came in
                auto prober = std::make_shared<HttpProber>(resource, proxyConfig_);
                AttemptThread attempt(prober);
                try {
                    attempt.thread = std::thread([prober] { prober->perform(); });
                } catch (const std::system_error& e) {
                    QV_LOG_WARN(kLog, "HttpProber: could not start the request thread: " << e.what());
                    return NCSI::Hotspot;
                }
                const int timeout = drawTimeout();
                QV_LOG_DEBUG(kLog, "HttpProber: timeout of " << timeout << "ms chosen.");
                bool finished = false;
                try {
                    finished = prober->waitFor(timeout);
                } catch (const boost::thread_interrupted&) {
                    prober->abort();  // the test ends without a result; so does its transfer
                    throw;
                }
                if (!finished) {
                    QV_LOG_DEBUG(kLog, "HttpProber: Request timed out after " << timeout << "ms.");
                    prober->abort();
                    return NCSI::TimedOut;
                }
                if (prober->proxy()) {
                    if (askForCredentials(*prober->proxy())) continue;
                    return NCSI::ProxyAuthenticationRequired;
                }
                if (prober->httpStatus() != 200 || !prober->matched()) return NCSI::Hotspot;
                break;
            }
        }
        return NCSI::Available;
    }

    const ProxyPtr& proxy() const { return proxy_; }

private:
    int drawTimeout() const {
        return qvCOR::withRandomEngine([this](std::mt19937& engine) {
            return std::uniform_int_distribution<int>(minimumTimeout_, maximumTimeout_)(engine);
        });
    }

    bool askForCredentials(const Proxy& proxy) {
        proxy_ = std::make_shared<Proxy>(proxy);
        QV_LOG_INFO(kLog, "NetworkProber received Proxy Authentication Required.");
        std::shared_ptr<ProxyCredentials> credentials;
        requestProxyCredentials(proxy, credentials);
        if (!credentials) {
            QV_LOG_WARN(kLog, "Did not receive proxy credentials in NetworkProber.");
            return false;
        }
        QV_LOG_INFO(kLog, "Received proxy credentials in NetworkProber.  Retrying network test.");
        proxy.setCredentials(*credentials);
        return true;
    }

    const int minimumTimeout_;
    const int maximumTimeout_;
    const std::vector<Resource> resources_;
    const ProxyConfigPtr proxyConfig_;
    ProxyPtr proxy_;
};

}  // namespace

struct NCSI::Impl {
    std::vector<Resource> resources;
    std::atomic<Result> result{None};
    int minimumTimeout = kDefaultMinimumTimeout;
    int maximumTimeout = kDefaultMaximumTimeout;
    ProxyConfigPtr proxyConfig;
    mutable std::mutex proxyMutex;  // guards proxy, which other threads may read
    ProxyPtr proxy;
};

NCSI::NCSI() : impl_(std::make_shared<Impl>()) {}

void NCSI::addRandomResource() {
    const std::vector<Resource> table = {
        {"http://" + qvCOR::setting(qvCOR::Setting::ConnectivityTestHost) + kResourcePath, kExpectedBody}};
    std::vector<size_t> order(table.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    size_t drawn = 0;
    if (order.size() > 1) {
        drawn = qvCOR::withRandomEngine([&](std::mt19937& engine) {
            return std::uniform_int_distribution<size_t>(0, order.size() - 1)(engine);
        });
    }
    std::swap(order[drawn], order[0]);
    const Resource& chosen = table[order[0]];
    addResource(chosen.url, chosen.expectedBody);
}

void NCSI::addResource(const std::string& url, const std::string& expectedBody) {
    QV_LOG_DEBUG(kLog, "Will test network with: " << url);
    impl_->resources.push_back({url, expectedBody});
}

NCSI::Result NCSI::test() {
    {
        std::lock_guard<std::mutex> lock(impl_->proxyMutex);
        impl_->proxy.reset();
    }
    NetworkProber prober(impl_->minimumTimeout, impl_->maximumTimeout, impl_->resources, impl_->proxyConfig);
    const Result result = prober.requestContent();  // an interruption leaves everything as it was
    {
        std::lock_guard<std::mutex> lock(impl_->proxyMutex);
        impl_->proxy = prober.proxy();
    }
    impl_->result = result;
    return result;
}

NCSI::Result NCSI::result() const { return impl_->result; }

void NCSI::endAbandonedAttempts() { AbandonedAttempts::instance().endAll(); }

ProxyPtr NCSI::proxy() const {
    std::lock_guard<std::mutex> lock(impl_->proxyMutex);
    return impl_->proxy;
}

void NCSI::setProxyConfig(const ProxyConfigPtr& config) { impl_->proxyConfig = config; }

void NCSI::setTimeouts(int minimumMs, int maximumMs) {
    impl_->minimumTimeout = minimumMs;
    impl_->maximumTimeout = maximumMs < minimumMs ? minimumMs : maximumMs;
}

}  // namespace qvNET
