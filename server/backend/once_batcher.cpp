#include "server/backend/once_batcher.h"

#include "server/backend/store.h"

#include <unordered_map>

namespace backend {

bool OnceBatcher::take(const std::string& id, std::int64_t expires_at, std::int64_t now) {
    std::unique_lock lock(mutex_);
    if (!open_) open_ = std::make_shared<Batch>();
    const std::shared_ptr<Batch> batch = open_;
    const std::size_t index = batch->entries.size();
    batch->entries.push_back({id, expires_at});
    while (!batch->done) {
        if (storing_) {
            cv_.wait(lock);
            continue;
        }
        // Nothing is being stored and this batch is not done: it is the open
        // one, and this caller stores it for everyone in it.
        storing_ = true;
        open_.reset();
        lock.unlock();
        store(*batch, now);
        lock.lock();
        storing_ = false;
        batch->done = true;
        cv_.notify_all();
    }
    if (!batch->error.empty()) throw StoreError(batch->error);
    return batch->taken[index] != 0;
}

void OnceBatcher::store(Batch& batch, std::int64_t now) {
    // One id twice in a batch: the first caller takes it, the others find it taken.
    std::unordered_map<std::string, std::size_t> first;
    std::vector<Entry> distinct;
    std::vector<std::size_t> slot(batch.entries.size());
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        const auto [it, inserted] = first.emplace(batch.entries[i].id, distinct.size());
        if (inserted) distinct.push_back(batch.entries[i]);
        slot[i] = inserted ? it->second : SIZE_MAX;
    }
    batch.taken.assign(batch.entries.size(), 0);
    try {
        const std::vector<char> taken = store_(distinct, now);
        for (std::size_t i = 0; i < slot.size(); ++i)
            batch.taken[i] = slot[i] != SIZE_MAX && slot[i] < taken.size() && taken[slot[i]] ? 1 : 0;
    } catch (const std::exception& e) {
        batch.error = e.what();
        if (batch.error.empty()) batch.error = "the store failed";
    }
}

}  // namespace backend
