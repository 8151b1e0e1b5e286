#pragma once
// Class-level notifications through which game components talk, e.g.
//   static engine::Event<std::string> OnPlayerTurnTimerEnd;
// A component subscribes while it is enabled and unsubscribes when disabled.
// Raising with no subscribers does nothing. Handlers may subscribe or
// unsubscribe (themselves or others) while the event is being raised: a handler
// added during a raise is first called by the next raise, and a handler removed
// during a raise is not called again, not even later in the same raise.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

using SubscriptionId = std::uint64_t;

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    // Returns an id for unsubscribe(); ids are never 0, so 0 can mean "none".
    SubscriptionId subscribe(Handler handler) {
        auto entry = std::make_unique<Entry>();
        entry->id = ++last_id_;
        entry->handler = std::move(handler);
        entries_.push_back(std::move(entry));
        ++live_;
        return last_id_;
    }

    // Unknown or already removed ids are ignored.
    void unsubscribe(SubscriptionId id) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = *entries_[i];
            if (e.id != id || !e.alive) continue;
            e.alive = false;
            --live_;
            // While raising, a handler may be running: it is freed once the raise is over.
            if (raising_ == 0) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            else has_dead_ = true;
            return;
        }
    }

    void raise(Args... args) {
        if (entries_.empty()) return;
        // Handlers added during the raise sit past `n` and wait for the next one;
        // removed ones stay in place (marked) until the outermost raise ends, so
        // indices hold and a running handler is never freed under itself.
        const std::size_t n = entries_.size();
        ++raising_;
        for (std::size_t i = 0; i < n && i < entries_.size(); ++i) {
            Entry& e = *entries_[i];
            if (e.alive && e.handler) e.handler(args...);
        }
        if (--raising_ == 0 && has_dead_) {
            has_dead_ = false;
            std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
        }
    }

    std::size_t subscriber_count() const { return live_; }

    // Drops every handler (e.g. between tests).
    void clear() {
        for (auto& entry : entries_) entry->alive = false;
        live_ = 0;
        if (raising_ == 0) entries_.clear();
        else has_dead_ = true;
    }

private:
    struct Entry {
        SubscriptionId id = 0;
        Handler handler;
        bool alive = true;
    };

    std::vector<std::unique_ptr<Entry>> entries_;
    SubscriptionId last_id_ = 0;
    std::size_t live_ = 0;
    int raising_ = 0;
    bool has_dead_ = false;
};

}  // namespace engine
