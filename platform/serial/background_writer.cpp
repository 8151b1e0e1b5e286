/*
 * Runs queued jobs on one lazily started thread. submit() adds or replaces a job under the mutex
 * and wakes run(), which executes it with the mutex released, so callers can queue more meanwhile.
 * flush() and the destructor both rely on the queue draining fully.
 */
#include "platform/serial/background_writer.h"

namespace serial {

BackgroundWriter& BackgroundWriter::shared() {
    static BackgroundWriter writer;
    return writer;
}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::submit(const std::string& key, std::function<void()> write) {
    {
        std::lock_guard lock(mutex_);
        bool replaced = false;
        for (Job& job : queue_)
            if (job.key == key) {
                // The replacement keeps the old job's place in the queue. A job already running
                // has left the queue, so a new write for its key is queued behind it.
                job.write = std::move(write);
                replaced = true;
                break;
            }
        if (!replaced) queue_.push_back({key, std::move(write)});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

// Jobs submitted by other threads during the wait prolong it. A job must not call this itself:
// busy_ stays true until that job returns.
void BackgroundWriter::flush() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The stop flag alone does not end the loop; queued jobs run first.
        if (queue_.empty()) return;  // stopping, and nothing is left to write
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        job.write();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) done_.notify_all();
    }
}

}  // namespace serial
