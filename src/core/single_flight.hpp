#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace shelvora::core {

// Lets concurrent callers of one key share a single execution: while a call for a key runs,
// later callers of that key wait for it and receive a copy of its result. A call that starts
// after the previous one finished runs anew; nothing is cached.
template <class T>
class SingleFlight {
  public:
    T Do(const std::string& key, const std::function<T()>& fn) {
        std::unique_lock lock(mu_);
        if (auto it = calls_.find(key); it != calls_.end()) {
            std::shared_ptr<Call> call = it->second;
            ++call->callers;
            // The waiting loop written out, so that the check guarding the read is in sight.
            const std::optional<T>& result = call->result;
            while (!result)
                done_.wait(lock);
            return *result;
        }
        auto call = std::make_shared<Call>();
        calls_.emplace(key, call);
        lock.unlock();
        T result = fn();
        lock.lock();
        call->result.emplace(result);
        calls_.erase(key);
        done_.notify_all();
        return result;
    }

    // How many callers share the call now running for `key` (0 when none runs): the one that
    // runs it plus those waiting for it.
    std::size_t Callers(const std::string& key) const {
        std::lock_guard lock(mu_);
        auto it = calls_.find(key);
        return it == calls_.end() ? 0 : it->second->callers;
    }

  private:
    struct Call {
        std::size_t callers = 1;
        std::optional<T> result;
    };
    mutable std::mutex mu_;
    std::condition_variable done_;
    std::map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace shelvora::core
