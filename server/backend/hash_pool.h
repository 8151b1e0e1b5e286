#pragma once
// The threads that hash and check passwords (CPU- and memory-bound, kept off
// the I/O threads). Two bounded queues: logins (a player waiting to play) go
// before sign-ups, so a flood of sign-ups never holds a login back, and a job
// that finds its queue full is refused at once instead of waiting behind a
// queue no one would wait for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace backend {

class HashPool {
public:
    enum class Lane { Login, SignUp };

    HashPool(int threads, std::size_t max_queued_logins, std::size_t max_queued_sign_ups);
    ~HashPool();  // finishes queued jobs, then joins
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // False (and `job` dropped) when the lane's queue is full or the pool stops.
    bool submit(Lane lane, std::function<void()> job);

    int threads() const { return static_cast<int>(threads_.size()); }

    // Jobs waiting in a lane (not the ones running).
    std::size_t queued(Lane lane);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> logins_;
    std::deque<std::function<void()>> sign_ups_;
    std::size_t max_logins_;
    std::size_t max_sign_ups_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace backend
