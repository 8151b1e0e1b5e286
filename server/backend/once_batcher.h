#pragma once
// Takes ids once for many callers at a time. Callers that arrive while a batch
// is being stored gather into the next batch, and the first of them stores it
// for all: under load each id costs a share of one statement instead of a
// transaction of its own, and a caller alone stores its id at once itself.
// Thread-safe; callers block until their batch is stored.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace backend {

class OnceBatcher {
public:
    struct Entry {
        std::string id;
        std::int64_t expires_at = 0;
    };
    // Stores a batch of distinct ids; returns, per entry, whether it was newly
    // taken (1) or already taken and not expired (0). Throws on a store fault.
    using StoreBatch = std::function<std::vector<char>(const std::vector<Entry>&, std::int64_t now)>;

    explicit OnceBatcher(StoreBatch store) : store_(std::move(store)) {}

    // True the first time `id` is taken. Throws StoreError when the batch failed.
    bool take(const std::string& id, std::int64_t expires_at, std::int64_t now);

private:
    struct Batch {
        std::vector<Entry> entries;
        std::vector<char> taken;
        std::string error;
        bool done = false;
    };
    void store(Batch& batch, std::int64_t now);

    StoreBatch store_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Batch> open_;  // gathering callers
    bool storing_ = false;         // a batch is being stored
};

}  // namespace backend
