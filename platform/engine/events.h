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
        auto entry = std::make_shared<Entry>();
        entry->id = ++last_id_;
        entry->handler = std::move(handler);
        entries_.push_back(std::move(entry));
        return last_id_;
    }

    // Unknown or already removed ids are ignored.
    void unsubscribe(SubscriptionId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->alive = false;
                entries_.erase(it);
                return;
            }
        }
    }

    void raise(Args... args) {
        if (entries_.empty()) return;
        // Call from a snapshot: the list may change under us, and holding each
        // entry keeps a running handler alive even if it unsubscribes itself.
        const std::vector<std::shared_ptr<Entry>> snapshot = entries_;
        for (const auto& entry : snapshot) {
            if (entry->alive && entry->handler) entry->handler(args...);
        }
    }

    std::size_t subscriber_count() const { return entries_.size(); }

    // Drops every handler (e.g. between tests).
    void clear() {
        for (auto& entry : entries_) entry->alive = false;
        entries_.clear();
    }

private:
    struct Entry {
        SubscriptionId id = 0;
        Handler handler;
        bool alive = true;
    };

    std::vector<std::shared_ptr<Entry>> entries_;
    SubscriptionId last_id_ = 0;
};

}  // namespace engine
