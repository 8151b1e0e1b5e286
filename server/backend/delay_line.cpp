/*
 * One worker thread serves a multimap sorted by due time: it sleeps until the earliest entry is
 * due, or until a new one wakes it, and runs jobs with the mutex released, so a job may itself
 * call after().
 */
#include "server/backend/delay_line.h"

#include <vector>

namespace backend {

DelayLine::DelayLine() : thread_([this] { run(); }) {}

DelayLine::~DelayLine() { stop(); }

void DelayLine::after(Clock::duration delay, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.emplace(Clock::now() + delay, std::move(job));
            cv_.notify_one();
            return;
        }
    }
    // Once stopping, the job runs at once on the caller's thread, outside the lock.
    job();
}

void DelayLine::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::multimap<Clock::time_point, std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(jobs_);
    }
    // The worker has been joined, so these run on the stopping thread, in due order.
    for (auto& [_, job] : left) job();
}

void DelayLine::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty()) {
            cv_.wait(lock);
            continue;
        }
        const auto next = jobs_.begin()->first;
        if (Clock::now() < next) {
            cv_.wait_until(lock, next);
            continue;
        }
        auto job = std::move(jobs_.begin()->second);
        jobs_.erase(jobs_.begin());
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace backend
