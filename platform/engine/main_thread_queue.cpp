/*
 * Appends tasks under a lock and runs them in batches outside it.
 */
#include "platform/engine/main_thread_queue.h"

namespace engine {

void MainThreadQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::size_t MainThreadQueue::drain() {
    std::vector<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // Running the batch unlocked lets a task call post() itself; the mutex is not recursive,
        // so it would otherwise deadlock.
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        if (task) task();
    }
    return batch.size();
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace engine
