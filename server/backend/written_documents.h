#pragma once
// The bodies this process's document changes wrote last, each with the version
// the database has kept for it since. The next change of such a document is
// computed from the body kept here instead of reading it first: its write still
// holds only if the document's version is the one remembered, so a document
// that another process (or another kind of write) changed since loses that
// race and is changed again from the body found then. Memory is bounded: past
// the byte budget everything is forgotten, which only costs reads.
//
// A remembered body that turns out stale costs a write that fails, more than
// the read it was to save. When other processes change the same documents
// (requests spread over several processes) most are stale, so the bodies are
// offered only while the recent tries mostly held; meanwhile one in sixteen is
// still offered, to notice when they would hold again.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace backend {

class WrittenDocuments {
public:
    struct Body {
        std::string database, collection, text;
        std::int64_t version = 0;
    };

    explicit WrittenDocuments(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // The body remembered for document `id`, when it is of that database and
    // collection and remembered bodies are worth trying.
    std::optional<Body> find(std::int64_t id, const std::string& database, const std::string& collection) {
        if (score_.load(std::memory_order_relaxed) < 0 && probes_.fetch_add(1, std::memory_order_relaxed) % 16 != 0)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto it = bodies_.find(id);
        if (it == bodies_.end() || it->second.database != database || it->second.collection != collection)
            return std::nullopt;
        return it->second;
    }

    void remember(std::int64_t id, Body body) {
        std::lock_guard lock(mutex_);
        drop(id);
        const std::size_t size = size_of(body);
        if (size > max_bytes_) return;
        if (bytes_ + size > max_bytes_) {
            bodies_.clear();
            bytes_ = 0;
        }
        bytes_ += size;
        bodies_.emplace(id, std::move(body));
    }

    // What became of a change computed from a remembered body: written, or lost
    // to a write made since.
    void tried(bool held) {
        int score = score_.load(std::memory_order_relaxed);
        const int next = std::clamp(score + (held ? 1 : -1), -kScoreLimit, kScoreLimit);
        score_.compare_exchange_weak(score, next, std::memory_order_relaxed);  // a lost update is no matter
    }

    void forget(std::int64_t id) {
        std::lock_guard lock(mutex_);
        drop(id);
    }

private:
    static std::size_t size_of(const Body& b) {
        return b.text.size() + b.database.size() + b.collection.size() + sizeof(Body) + 32;
    }
    void drop(std::int64_t id) {
        const auto it = bodies_.find(id);
        if (it == bodies_.end()) return;
        bytes_ -= size_of(it->second);
        bodies_.erase(it);
    }

    static constexpr int kScoreLimit = 32;

    std::atomic<int> score_{0};     // remembered tries that held minus those that lost, recently
    std::atomic<unsigned> probes_{0};
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Body> bodies_;
    std::size_t bytes_ = 0;
    const std::size_t max_bytes_;
};

}  // namespace backend
