/*
 * Worker threads share one mutex and condition variable over two queues: submit() queues a job or
 * refuses it without waiting for room, and a worker takes a sign-up only when no login is queued.
 */
#include "server/backend/hash_pool.h"

namespace backend {

HashPool::HashPool(int threads, std::size_t max_queued_logins, std::size_t max_queued_sign_ups)
    : max_logins_(max_queued_logins), max_sign_ups_(max_queued_sign_ups) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

HashPool::~HashPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

bool HashPool::submit(Lane lane, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        auto& queue = lane == Lane::Login ? logins_ : sign_ups_;
        const std::size_t max = lane == Lane::Login ? max_logins_ : max_sign_ups_;
        // Running jobs have left their queue and do not count: with a limit of 2, two waiting jobs
        // make the third refused.
        if (stopping_ || queue.size() >= max) return false;
        queue.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

std::size_t HashPool::queued(Lane lane) {
    std::lock_guard lock(mutex_);
    return lane == Lane::Login ? logins_.size() : sign_ups_.size();
}

void HashPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !logins_.empty() || !sign_ups_.empty(); });
            auto& queue = !logins_.empty() ? logins_ : sign_ups_;
            // Both queues empty means the wait ended for stopping_; until then a stopping worker
            // keeps draining.
            if (queue.empty()) return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        job();
    }
}

}  // namespace backend
