// Work done once, by the first thread that asks, while the others wait.
// Unlike std::call_once, an exception (an allocation that failed) leaves it
// undone for the next caller without passing through pthread_once, which
// ThreadSanitizer's interceptor cannot unwind and would leave locked.
#ifndef ORZU_COMMON_RUN_ONCE_H
#define ORZU_COMMON_RUN_ONCE_H

#include <atomic>
#include <mutex>

namespace orzu {

class RunOnce {
public:
    template <typename F>
    void run(F&& work) {
        if (done_.load(std::memory_order_acquire)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!done_.load(std::memory_order_relaxed)) {
            work();
            done_.store(true, std::memory_order_release);
        }
    }

private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
};

}  // namespace orzu

#endif  // ORZU_COMMON_RUN_ONCE_H
