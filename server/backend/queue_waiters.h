#pragma once
// Receives waiting for a message in an empty queue. A waiter is woken when a
// message is sent to its queue or when its deadline passes, whichever is first;
// it then tries to take a message again. The number of open waits is bounded in
// all, per player and per address (many accounts behind one address cannot
// take every wait).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace backend {

class QueueWaiters {
public:
    using Clock = std::chrono::steady_clock;
    using Wake = std::function<void()>;

    QueueWaiters(int max_total, int max_per_user, int max_per_address);
    ~QueueWaiters();  // stops

    // Wakes every waiter and refuses new waits from now on; the object stays usable.
    void stop();

    // Version of a queue: it changes whenever a message is sent to it. Read it
    // before trying to take, pass it to `wait`: a send in between wakes at once.
    std::uint64_t version(const std::string& queue);

    // Registers a wait; false when the limits are reached (nothing registered).
    bool wait(const std::string& queue, const std::string& user, const std::string& address,
              std::uint64_t seen_version, Clock::time_point deadline, Wake wake);

    // A message was sent to `queue`: wake its waiters.
    void notify(const std::string& queue);
    // Messages may have been sent to any queue (news of them was lost): wake every waiter.
    void notify_all();

    int open_waits();

private:
    struct Waiter {
        std::string queue;
        std::string user;
        std::string address;
        Clock::time_point deadline;
        Wake wake;
    };
    void run();
    void remove_locked(std::uint64_t id);

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int max_total_;
    int max_per_user_;
    int max_per_address_;
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, Waiter> waiters_;
    std::multimap<Clock::time_point, std::uint64_t> by_deadline_;
    std::unordered_map<std::string, std::uint64_t> versions_;
    std::uint64_t epoch_ = 0;  // part of every queue's version; raised by notify_all
    std::unordered_map<std::string, int> per_user_;
    std::unordered_map<std::string, int> per_address_;
    std::thread thread_;
};

}  // namespace backend
