#pragma once
// Network clients do their I/O on threads of their own and post each reply or
// event here; the engine drains the queue once per frame on the main thread, so
// a reply always arrives in a later frame and game state is never touched from
// another thread.
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    using Task = std::function<void()>;

    // Safe from any thread.
    void post(Task task);

    // Runs every task posted before the call, in posting order. Tasks posted while
    // draining wait for the next drain. Main thread only. Returns how many ran.
    std::size_t drain();

    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
};

}  // namespace engine
