#pragma once
// One synchronous connection to a Redis server (hiredis underneath), for the
// room service's shared index. Every call is one command and its reply, under
// the link's own lock; a link that failed reconnects on the next call, at most
// once per `retry_pause`, so a Redis that is away costs each caller one quick
// refusal instead of a wait.
//
//   RedisLink link("unix:/run/redis/redis.sock");   // or "127.0.0.1:6379"
//   auto reply = link.command({"GET", "some:key"});
//   if (!reply) ...            // Redis not reachable: nothing was done
//   if (reply->is_nil()) ...   // the key does not exist
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

struct redisContext;

namespace rooms {

struct RedisReply {
    enum class Type { nil, integer, text, array, error };
    Type type = Type::nil;
    long long integer = 0;
    std::string text;  // string, status or error text
    std::vector<RedisReply> elements;

    bool is_nil() const { return type == Type::nil; }
    bool is_error() const { return type == Type::error; }
};

class RedisLink {
public:
    // `where` is "unix:/path/to/socket" or "host:port".
    explicit RedisLink(std::string where, std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                       std::chrono::milliseconds retry_pause = std::chrono::milliseconds(200));
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // The reply, or nullopt when Redis could not be reached or the link broke
    // (the command may or may not have run then). Any thread.
    std::optional<RedisReply> command(const std::vector<std::string>& args);

    // Whether the last call reached Redis.
    bool healthy() const;
    // Redis was just reached another way: the next call connects at once instead
    // of waiting out the pause that a failure while Redis was away began.
    void reconnect_without_pause();
    // How many times a fresh connection was made (a reconnect after a failure counts).
    std::uint64_t connections_made() const;

    // Whether `where` reads as a Redis address this link understands.
    static bool valid_address(const std::string& where);

private:
    bool connect_locked();
    void drop_locked();

    const std::string where_;
    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds retry_pause_;
    mutable std::mutex mutex_;
    redisContext* context_ = nullptr;
    std::chrono::steady_clock::time_point next_attempt_{};
    bool healthy_ = false;
    std::uint64_t connections_ = 0;
};

// Listens on one Redis channel, on a connection and a thread of its own, and
// hands every message to `on_message` (on that thread). After a failure it
// connects and subscribes again; messages published meanwhile are lost, as
// Redis pub/sub always loses them for a subscriber that is away.
class RedisSubscriber {
public:
    RedisSubscriber(std::string where, std::string channel, std::function<void(const std::string&)> on_message);
    ~RedisSubscriber();
    RedisSubscriber(const RedisSubscriber&) = delete;
    RedisSubscriber& operator=(const RedisSubscriber&) = delete;

    void stop();

private:
    void run();
    // Waits `pause` unless stopping; false when stopping.
    bool pause(std::chrono::milliseconds pause);

    const std::string where_;
    const std::string channel_;
    const std::function<void(const std::string&)> on_message_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int wake_fd_ = -1;  // written by stop(): a poll under way returns at once
    std::thread thread_;
};

}  // namespace rooms
