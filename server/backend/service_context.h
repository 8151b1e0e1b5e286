#pragma once
// What the backend's route groups share: the settings, the store, the worker
// pools, the waiting receives, and the two ways a route runs its work against
// the store (a read answered at once, a write answered once durable).
#include "server/backend/call.h"
#include "server/backend/delay_line.h"
#include "server/backend/hash_pool.h"
#include "server/backend/queue_waiters.h"
#include "server/backend/service_config.h"
#include "server/backend/store.h"
#include "server/backend/worker_pool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace backend {

std::int64_t now_s();   // unix seconds
std::int64_t now_ms();  // unix milliseconds

// The message of a write the store could not keep (its disk full, its server away).
extern const char* const kNotWritten;

// The user a name given in a request means (compared by its folded key), if any.
std::optional<UserRow> find_user(StoreTxn& t, const std::string& name);

class ServiceContext {
public:
    ServiceContext(ServiceConfig config, std::shared_ptr<Store> store);

    // Settings; fixed once the service runs (the public address has its own lock).
    const ServiceConfig& config() const { return config_; }
    Store& store() { return *store_; }
    HashPool& hash_pool() { return *hash_pool_; }
    WorkerPool& mail_pool() { return *mail_pool_; }
    DelayLine& delays() { return *delays_; }
    QueueWaiters& waiters() { return *waiters_; }

    // Runs `work` in one write transaction and replies from its outcome once durable.
    void write(const CallPtr& call, std::function<void(StoreTxn&, Outcome&)> work);
    // Changes one document (Store::change_document) and replies from the outcome
    // of the last run of `change` once durable.
    void change_document(const CallPtr& call, const std::string& database, const std::string& collection,
                         std::int64_t id,
                         std::function<std::optional<DocumentChange>(const std::optional<std::string>&, Outcome&)> change);
    // Runs `work` in one read transaction and replies at once.
    void read(const CallPtr& call, const std::function<void(StoreTxn&, Outcome&)>& work);

    // Signs a session for `user` under session generation `generation`, puts it
    // and its expiry into `reply`, returns the token.
    std::string issue_session(const std::string& user, std::int64_t generation, json& reply);

    // The user's session generation, cached for a short while (sessions are
    // checked on every call); nothing when the user does not exist or the
    // store failed. `remember_generation` updates the cache after a raise.
    std::optional<std::int64_t> session_generation(const std::string& user);
    void remember_generation(const std::string& user, std::int64_t generation);

    // Base address of reset links; it may become known only after start.
    std::string public_url();
    void set_public_url(std::string url);

    // Shuts down in dependency order: hashing jobs may still queue writes; the
    // writes' completions may still queue mail or register waits. Once the store
    // is closed every late write is refused at once, and its reply is dropped;
    // the waits still open are woken last and find the store closed.
    void shut_down();

private:
    ServiceConfig config_;
    std::shared_ptr<Store> store_;
    std::unique_ptr<HashPool> hash_pool_;
    std::unique_ptr<WorkerPool> mail_pool_;
    std::unique_ptr<DelayLine> delays_;
    std::unique_ptr<QueueWaiters> waiters_;
    std::mutex url_mutex_;
    struct CachedGeneration {
        std::int64_t generation = 0;
        std::int64_t read_at = 0;  // unix seconds
    };
    std::mutex generations_mutex_;
    std::unordered_map<std::string, CachedGeneration> generations_;
};

// The routes a group serves: signed calls (POST with the app's signature) and
// browser pages (any method, no signature, e.g. the reset link's page).
using Route = std::function<void(const CallPtr&)>;
struct RouteTable {
    std::unordered_map<std::string_view, Route> calls;
    std::unordered_map<std::string_view, Route> pages;
};

// A group of routes over the store, one per service. Each keeps the state of
// its own service (limits, counters) and registers its routes in the table.
class RouteGroup {
public:
    virtual ~RouteGroup() = default;
};

std::unique_ptr<RouteGroup> user_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> password_reset_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> storage_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> scoreboard_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> buddy_group_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> queue_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> timer_routes(ServiceContext& context, RouteTable& table);
std::unique_ptr<RouteGroup> push_routes(ServiceContext& context, RouteTable& table);

}  // namespace backend
