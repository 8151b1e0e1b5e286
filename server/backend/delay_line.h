#pragma once
// Runs jobs after a delay, on a thread of its own. The login limits slow an
// address down with it instead of locking everyone behind that address out.
// Stopping runs every job still waiting at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace backend {

class DelayLine {
public:
    using Clock = std::chrono::steady_clock;

    DelayLine();
    ~DelayLine();  // stops
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    void after(Clock::duration delay, std::function<void()> job);
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<Clock::time_point, std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace backend
