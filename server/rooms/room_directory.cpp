/*
 * Keeps a shared index of rooms, seats and live nodes in one Redis server, so that any node can
 * find a room served by another and hold a seat in it. Each change is a Lua script sent by EVAL,
 * which Redis runs without interleaving other commands, so counting the seats and taking one is a
 * single step. A heartbeat thread renews this node's record over a link of its own and sets the
 * flag that lets the other methods reach Redis. A write that fails marks the index stale, and the
 * next heartbeat that succeeds has the node's rooms published again. start() must come first,
 * since until a heartbeat has succeeded the calls report the index as unavailable.
 */
#include "server/rooms/room_directory.h"

#include <sodium.h>

#include <iterator>

#include <spdlog/spdlog.h>

namespace rooms {

namespace {

// Turns four random bytes into eight lowercase hex digits, a form is_node_id() accepts. The id is
// drawn anew for each directory object, so a restarted process is a new node, and its old rooms
// stay until the old record expires and a heartbeat sweeps them.
std::string random_node_id() {
    // libsodium wants sodium_init() before its other functions. The static makes it run once, even
    // if two threads get here together; a result of 1 means it was initialised already, hence the
    // test for >= 0.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    unsigned char raw[4];
    randombytes_buf(raw, sizeof raw);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        // High half first: byte 0x3f gives '3', then 'f'.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Shared by every script: the clock of Redis itself (so nodes on machines whose
// clocks differ agree on when a promised seat lapses) and the upkeep of the
// open sets, one per property pair, that a join by properties reads.
constexpr std::string_view kPrelude = R"lua(
local p = ARGV[1]
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local function pairkey(k, v) return p .. 'open:' .. string.len(k) .. ':' .. k .. '=' .. v end
local function open_add(rid)
  local r = redis.call('HMGET', p .. 'room:' .. rid, 'order', 'props')
  if r[2] ~= '1' then return end
  local props = redis.call('HGETALL', p .. 'props:' .. rid)
  for i = 1, #props, 2 do redis.call('ZADD', pairkey(props[i], props[i + 1]), r[1], rid) end
end
local function open_rem(rid)
  local props = redis.call('HGETALL', p .. 'props:' .. rid)
  for i = 1, #props, 2 do redis.call('ZREM', pairkey(props[i], props[i + 1]), rid) end
end
-- Drops lapsed promises; returns the seats taken.
local function purge(rid)
  local sk = p .. 'seats:' .. rid
  local seats = redis.call('HGETALL', sk)
  local earliest = false
  for i = 1, #seats, 2 do
    if seats[i + 1] ~= 'held' then
      local e = tonumber(seats[i + 1]) or 0
      if e <= now then redis.call('HDEL', sk, seats[i])
      elseif not earliest or e < earliest then earliest = e end
    end
  end
  if earliest then redis.call('ZADD', p .. 'reserved', earliest, rid) else redis.call('ZREM', p .. 'reserved', rid) end
  return redis.call('HLEN', sk)
end
local function forget(rid)
  local node = redis.call('HGET', p .. 'room:' .. rid, 'node')
  open_rem(rid)
  redis.call('DEL', p .. 'room:' .. rid, p .. 'props:' .. rid, p .. 'seats:' .. rid)
  redis.call('ZREM', p .. 'reserved', rid)
  if node then redis.call('SREM', p .. 'node-rooms:' .. node, rid) end
end
-- After its seats changed: a room with a free seat and properties is open, any other is not.
local function refresh(rid)
  local r = redis.call('HMGET', p .. 'room:' .. rid, 'max', 'props')
  if not r[1] then return end
  if purge(rid) < tonumber(r[1]) and r[2] == '1' then open_add(rid) else open_rem(rid) end
end
)lua";

// ARGV: prefix, room, node, max, has props ("1"/"0"), owner, member count, members..., key, value, ...
constexpr std::string_view kPublish = R"lua(
local rid, node, max, hasprops, owner = ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6]
local nm = tonumber(ARGV[7])
local rk, sk = p .. 'room:' .. rid, p .. 'seats:' .. rid
open_rem(rid)
local order = redis.call('HGET', rk, 'order')
if not order then order = redis.call('INCR', p .. 'order') end
redis.call('HSET', rk, 'node', node, 'max', max, 'order', order, 'props', hasprops, 'owner', owner)
redis.call('DEL', p .. 'props:' .. rid)
if 8 + nm <= #ARGV then
  local kv = {}
  for j = 8 + nm, #ARGV do kv[#kv + 1] = ARGV[j] end
  redis.call('HSET', p .. 'props:' .. rid, unpack(kv))
end
local members = {}
for j = 8, 7 + nm do members[ARGV[j]] = true end
local seats = redis.call('HGETALL', sk)
for j = 1, #seats, 2 do
  if seats[j + 1] == 'held' and not members[seats[j]] then redis.call('HDEL', sk, seats[j]) end
end
for user, _ in pairs(members) do redis.call('HSET', sk, user, 'held') end
-- Promises beyond the room's size (possible only after the index lost it) give way to members.
if purge(rid) > tonumber(max) then
  seats = redis.call('HGETALL', sk)
  for j = 1, #seats, 2 do
    if seats[j + 1] ~= 'held' then redis.call('HDEL', sk, seats[j]) end
  end
end
redis.call('SADD', p .. 'node-rooms:' .. node, rid)
refresh(rid)
return tonumber(order)
)lua";

// ARGV: prefix, room, user, own node. 1 seated, 0 full, -1 unknown room, -2 another node's.
constexpr std::string_view kClaim = R"lua(
local rid, user, own = ARGV[2], ARGV[3], ARGV[4]
local r = redis.call('HMGET', p .. 'room:' .. rid, 'node', 'max')
if not r[1] then return -1 end
if r[1] ~= own then return -2 end
local sk = p .. 'seats:' .. rid
if redis.call('HEXISTS', sk, user) == 0 and purge(rid) >= tonumber(r[2]) then return 0 end
redis.call('HSET', sk, user, 'held')
refresh(rid)
return 1
)lua";

// ARGV: prefix, room, user.
constexpr std::string_view kRelease = R"lua(
redis.call('HDEL', p .. 'seats:' .. ARGV[2], ARGV[3])
refresh(ARGV[2])
return 1
)lua";

// ARGV: prefix, room.
constexpr std::string_view kRemove = R"lua(
forget(ARGV[2])
return 1
)lua";

// ARGV: prefix, user, own node, promise ms, key, value, ... Returns {room, node, address} or nil.
constexpr std::string_view kReserve = R"lua(
local user, own, promise = ARGV[2], ARGV[3], tonumber(ARGV[4])
for _, rid in ipairs(redis.call('ZRANGEBYSCORE', p .. 'reserved', '-inf', now)) do
  if redis.call('EXISTS', p .. 'room:' .. rid) == 1 then refresh(rid) else redis.call('ZREM', p .. 'reserved', rid) end
end
local best, best_n = false, 0
for i = 5, #ARGV, 2 do
  local k = pairkey(ARGV[i], ARGV[i + 1])
  local n = redis.call('ZCARD', k)
  if not best or n < best_n then best, best_n = k, n end
end
if not best or best_n == 0 then return false end
for _, rid in ipairs(redis.call('ZRANGE', best, 0, -1)) do
  local r = redis.call('HMGET', p .. 'room:' .. rid, 'node', 'max')
  if not r[1] then
    redis.call('ZREM', best, rid)
  else
    local address = redis.call('GET', p .. 'node:' .. r[1])
    if not address then
      forget(rid)
    else
      local all = true
      for i = 5, #ARGV, 2 do
        if redis.call('HGET', p .. 'props:' .. rid, ARGV[i]) ~= ARGV[i + 1] then all = false; break end
      end
      local sk = p .. 'seats:' .. rid
      local mine = redis.call('HGET', sk, user)
      if all and mine ~= 'held' then
        if mine or purge(rid) < tonumber(r[2]) then
          if r[1] == own then redis.call('HSET', sk, user, 'held')
          else redis.call('HSET', sk, user, tostring(now + promise)) end
          refresh(rid)
          return {rid, r[1], address}
        end
        open_rem(rid)
      end
    end
  end
end
return false
)lua";

// ARGV: prefix, node, address, ttl ms. Returns {had a live record (1/0), rooms swept}.
constexpr std::string_view kHeartbeat = R"lua(
local node, address, ttl = ARGV[2], ARGV[3], ARGV[4]
local had = redis.call('SET', p .. 'node:' .. node, address, 'PX', ttl, 'GET')
redis.call('SADD', p .. 'nodes', node)
local swept = 0
for _, other in ipairs(redis.call('SMEMBERS', p .. 'nodes')) do
  if redis.call('EXISTS', p .. 'node:' .. other) == 0 then
    for _, rid in ipairs(redis.call('SMEMBERS', p .. 'node-rooms:' .. other)) do
      forget(rid)
      swept = swept + 1
    end
    redis.call('DEL', p .. 'node-rooms:' .. other)
    redis.call('SREM', p .. 'nodes', other)
  end
end
if had then return {1, swept} end
return {0, swept}
)lua";

// ARGV: prefix, user, node, session, seconds kept. Who holds a user's session;
// the node of the one before is told to end it.
constexpr std::string_view kAnnounce = R"lua(
local key = p .. 'user:' .. ARGV[2]
local old = redis.call('GET', key)
redis.call('SET', key, ARGV[3] .. '\n' .. ARGV[4], 'EX', ARGV[5])
if old then
  local nl = string.find(old, '\n', 1, true)
  if nl then
    local node, session = string.sub(old, 1, nl - 1), string.sub(old, nl + 1)
    if node ~= ARGV[3] and session ~= ARGV[4] then
      redis.call('PUBLISH', p .. 'node-cmd:' .. node, 'end\n' .. ARGV[2] .. '\n' .. session)
    end
  end
end
return 1
)lua";

// ARGV: prefix, node.
constexpr std::string_view kForgetRooms = R"lua(
for _, rid in ipairs(redis.call('SMEMBERS', p .. 'node-rooms:' .. ARGV[2])) do forget(rid) end
redis.call('DEL', p .. 'node-rooms:' .. ARGV[2])
return 1
)lua";

// ARGV: prefix, node.
constexpr std::string_view kLeave = R"lua(
local node = ARGV[2]
for _, rid in ipairs(redis.call('SMEMBERS', p .. 'node-rooms:' .. node)) do forget(rid) end
redis.call('DEL', p .. 'node-rooms:' .. node, p .. 'node:' .. node)
redis.call('SREM', p .. 'nodes', node)
return 1
)lua";

// The prelude's names (p, now, purge, refresh and so on) are Lua locals, visible only to code
// after them in the same chunk. So the prelude goes in front of each body and cannot be sent as a
// script of its own.
std::string script(std::string_view body) {
    std::string s(kPrelude);
    s += body;
    return s;
}

// Each accessor joins its text once, at the first call, and then returns the same string by
// reference.
const std::string& publish_script() { static const std::string s = script(kPublish); return s; }
const std::string& claim_script() { static const std::string s = script(kClaim); return s; }
const std::string& release_script() { static const std::string s = script(kRelease); return s; }
const std::string& remove_script() { static const std::string s = script(kRemove); return s; }
const std::string& reserve_script() { static const std::string s = script(kReserve); return s; }
const std::string& heartbeat_script() { static const std::string s = script(kHeartbeat); return s; }
const std::string& announce_script() { static const std::string s = script(kAnnounce); return s; }
const std::string& forget_rooms_script() { static const std::string s = script(kForgetRooms); return s; }
const std::string& leave_script() { static const std::string s = script(kLeave); return s; }

// EVAL with no declared keys: the scripts name their keys from the prefix, which
// ties the index to one Redis server (not a Redis Cluster).
std::vector<std::string> eval(const std::string& body, std::vector<std::string> argv) {
    // The "0" is the number of keys, so all that follows lands in ARGV. The first element of argv
    // must be the prefix, because the prelude reads ARGV[1] as p.
    std::vector<std::string> args{"EVAL", body, "0"};
    args.insert(args.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
    return args;
}

// Accepts 1 to 16 lowercase hex digits; uppercase is refused. Ids from outside pass through here
// before they become part of a Redis key.
bool is_node_id(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// Both links read config_, not the parameter, which has been moved from by then; config_ must
// therefore stay declared ahead of them in the class. There are two links so that the heartbeat
// does not share one with the calls made on other threads.
RoomDirectory::RoomDirectory(Config config)
    : config_(std::move(config)),
      node_id_(random_node_id()),
      link_(config_.redis, config_.timeout),
      beat_link_(config_.redis, config_.timeout) {}

// The heartbeat thread must be joined before the members it uses go away. After abandon() this
// sends nothing to Redis.
RoomDirectory::~RoomDirectory() { stop(); }

// Takes what follows the last dot, so earlier dots in the id do no harm: "a.b.1f" gives "1f". An
// id with no dot, or with a tail that is no node id such as "a.XY", gives an empty string.
std::string RoomDirectory::node_of(std::string_view id) {
    const auto dot = id.rfind('.');
    if (dot == std::string_view::npos) return {};
    const auto node = id.substr(dot + 1);
    return is_node_id(node) ? std::string(node) : std::string();
}

// One heartbeat: renews this node's record for node_ttl and sweeps the rooms of nodes whose record
// has expired. Returns nothing when it failed, true when the node had no live record before it,
// and false when the record was merely renewed. It runs in start() and then only on the heartbeat
// thread, so beat_link_ has one user at a time.
std::optional<bool> RoomDirectory::beat() {
    auto reply = beat_link_.command(eval(heartbeat_script(),
                                         {config_.prefix, node_id_, config_.node_address,
                                          std::to_string(config_.node_ttl.count())}));
    // The script answers with exactly two elements; a missing, refused or odd reply counts as a
    // failed beat, and clearing registered_ makes call() fail at once from then on.
    if (!reply || reply->type != RedisReply::Type::array || reply->elements.size() != 2) {
        if (reply && reply->is_error()) spdlog::warn("rooms: index heartbeat refused: {}", reply->text);
        registered_.store(false);
        return std::nullopt;
    }
    // The heartbeat reaches Redis again: the hub's own link may still be pausing
    // after a call that failed while Redis was away, and would refuse the first
    // calls that follow (a join seen to fail just after the node registered).
    if (!registered_.load()) link_.reconnect_without_pause();
    // Set after the pause is lifted: in the other order a call could pass the check and still meet
    // a link that refuses it.
    registered_.store(true);
    if (const auto swept = reply->elements[1].integer; swept > 0)
        spdlog::info("rooms: index forgot {} rooms of nodes that stopped", swept);
    // The first element is 0 when SET found no earlier value to return, that is, when the record
    // was gone.
    return reply->elements[0].integer == 0;
}

// Makes the first heartbeat on the caller's thread, then starts the thread for the rest. False
// means that Redis did not take this beat, not that starting failed: the thread keeps trying. A
// second call changes nothing and reports the present state. `republish` runs on the heartbeat
// thread, so it must be fit to be called from there.
bool RoomDirectory::start(std::function<void()> republish, EndSession end_session) {
    if (started_) return registered_.load();
    started_ = true;
    // Stored before the thread exists, so the loop can read it without a lock.
    republish_ = std::move(republish);
    // The channel name must match the one the announce script publishes to: prefix, "node-cmd:",
    // node id.
    if (end_session) {
        subscriber_ = std::make_unique<RedisSubscriber>(
            config_.redis, config_.prefix + "node-cmd:" + node_id_, [end = std::move(end_session)](const std::string& m) {
                // "end\n<user>\n<session>"
                const auto a = m.find('\n');
                // For "end\nu7\ns42", a is 3 and b is 6, which gives user "u7" and session "s42".
                // Without a first newline b stays npos too, and the next line returns before a is
                // used as a length.
                const auto b = a == std::string::npos ? a : m.find('\n', a + 1);
                if (b == std::string::npos || m.compare(0, a, "end") != 0) return;
                end(m.substr(a + 1, b - a - 1), m.substr(b + 1));
            });
    }
    // Only success counts here; that the record was new is no reason to republish at this point.
    const bool ok = beat().has_value();
    if (!ok) spdlog::warn("rooms: Redis at {} not reachable yet; node {} keeps trying", config_.redis, node_id_);
    thread_ = std::thread([this] { heartbeat_loop(); });
    return ok;
}

// Waits before it beats, since start() has just made a beat. stop_mutex_ guards stopping_ and is
// held only around the wait.
void RoomDirectory::heartbeat_loop() {
    std::unique_lock lock(stop_mutex_);
    while (!stopping_) {
        // The predicate keeps a spurious wake-up from beating early, and catches a stop that was
        // asked for while the lock was released.
        stop_cv_.wait_for(lock, config_.heartbeat_interval, [this] { return stopping_; });
        if (stopping_) break;
        // Released for the Redis call and the republishing, so that stop_heartbeat() can set its
        // flag meanwhile; the loop sees it at the next wait.
        lock.unlock();
        // A record that was gone means the index may have lost this node's rooms
        // (Redis restarted, or the record expired and a sweep forgot them); a write
        // that failed while Redis was away left the index behind. Either way the
        // node publishes every room it holds again.
        if (const auto lost = beat()) {
            // Cleared before the rooms are published, so a write that fails during republishing
            // sets it again and the next good beat repeats the work. A failed beat does not get
            // here, and the flag survives it.
            const bool behind = stale_.exchange(false);
            if (*lost || behind) {
                if (*lost) spdlog::info("rooms: the index had lost node {}; publishing its rooms again", node_id_);
                if (republish_) republish_();
                ++republished_;
            }
        }
        lock.lock();
    }
}

// Ends the thread and the subscription. True only for the one call that did the stopping; false if
// start() was never called or a stop was already asked for, so the leave script is sent once at
// most.
bool RoomDirectory::stop_heartbeat() {
    if (!started_) return false;
    {
        std::lock_guard lock(stop_mutex_);
        if (stopping_) return false;
        // Set under the lock, or the notify could fall between the loop's check and its wait and
        // be missed for a whole interval.
        stopping_ = true;
    }
    stop_cv_.notify_all();
    // Waits for a beat or republish under way to end. The caller must not hold a lock that the
    // republish callback needs, or neither would get on.
    if (thread_.joinable()) thread_.join();
    if (subscriber_) subscriber_->stop();
    return true;
}

// Leaves only after the thread has ended, since a later beat would register the node again. It
// uses beat_link_, free by then, and not call(), which refuses while registered_ is false. If the
// command fails, the record expires by itself and another node's heartbeat sweeps the rooms.
void RoomDirectory::stop() {
    if (stop_heartbeat()) beat_link_.command(eval(leave_script(), {config_.prefix, node_id_}));
}

// Stops without telling Redis: the node's record and rooms remain until node_ttl runs out, as they
// would after a crash.
void RoomDirectory::abandon() { stop_heartbeat(); }

// The way to Redis for everything but the heartbeat and the leave script. An empty result means no
// answer; an error reply from Redis is passed on for the caller to judge.
std::optional<RedisReply> RoomDirectory::call(std::vector<std::string> args) {
    // While the heartbeat cannot reach Redis every call fails at once, so a
    // Redis that is away never holds up the node's other work.
    if (!registered_.load()) return std::nullopt;
    auto reply = link_.command(args);
    // Only the next successful beat sets this again, so one lost answer closes the index to all
    // calls until then.
    if (!reply) registered_.store(false);
    return reply;
}

// Sends the room's whole state, so repeating it is harmless. Seats held by users not in `members`
// are given up, while live promises to others stay unless the room would exceed its size. A room
// keeps its first order number while the index knows it.
RoomDirectory::Outcome RoomDirectory::publish_room(const DirectoryRoom& room) {
    std::vector<std::string> argv{config_.prefix,        room.id,
                                  node_id_,              std::to_string(room.max_users),
                                  room.has_properties ? "1" : "0", room.owner,
                                  std::to_string(room.members.size())};
    // The member count sent before tells the script where the properties begin: with 2 members and
    // 1 property, the members are ARGV[8] and [9] and the pair is ARGV[10] and [11].
    for (const auto& m : room.members) argv.push_back(m);
    for (const auto& [k, v] : room.properties) {
        argv.push_back(k);
        argv.push_back(v);
    }
    auto reply = call(eval(publish_script(), std::move(argv)));
    if (!reply || reply->is_error()) {
        if (reply) spdlog::warn("rooms: index refused room {}: {}", room.id, reply->text);
        mark_stale();
        return Outcome::unavailable;
    }
    return Outcome::done;
}

// Seats a user in one of this node's own rooms. A user who already has a seat there, promised or
// held, gets it even when the room is full; for others lapsed promises are dropped before
// counting. With max 2, one held seat and one lapsed promise leave a place, but one held seat and
// one live promise mean full.
RoomDirectory::Outcome RoomDirectory::claim_seat(const std::string& room, const std::string& user) {
    auto reply = call(eval(claim_script(), {config_.prefix, room, user, node_id_}));
    if (!reply || reply->type != RedisReply::Type::integer) return Outcome::unavailable;
    if (reply->integer == 1) return Outcome::done;
    if (reply->integer == 0) return Outcome::full;
    // -1 (the index does not know the room) and -2 (another node serves it) look the same to the
    // caller.
    return Outcome::missing;
}

// Removes the user's seat, held or promised, and puts the room back among the open ones if it has
// properties and a free seat. Releasing a seat that is not there counts as done.
RoomDirectory::Outcome RoomDirectory::release_seat(const std::string& room, const std::string& user) {
    auto reply = call(eval(release_script(), {config_.prefix, room, user}));
    if (!reply || reply->is_error()) {
        mark_stale();
        return Outcome::unavailable;
    }
    return Outcome::done;
}

// Deletes the room with its properties, seats and entries in the open sets. An unknown room also
// counts as done.
RoomDirectory::Outcome RoomDirectory::remove_room(const std::string& room) {
    auto reply = call(eval(remove_script(), {config_.prefix, room}));
    if (!reply || reply->is_error()) {
        mark_stale();
        return Outcome::unavailable;
    }
    return Outcome::done;
}

// Finds the oldest open room that has every wanted pair and takes a seat in it for the user. The
// script walks the smallest open set among the pairs: if mode=duo has 40 rooms and map=ice has 3,
// it checks those 3. A seat on this node is held at once; one on another node is promised for
// config_.reservation. Rooms where the user already holds a seat are passed over, and with nothing
// wanted nothing matches.
std::optional<RoomDirectory::Match> RoomDirectory::reserve_by_properties(
    const std::string& user, const std::map<std::string, std::string, std::less<>>& wanted) {
    std::vector<std::string> argv{config_.prefix, user, node_id_, std::to_string(config_.reservation.count())};
    for (const auto& [k, v] : wanted) {
        argv.push_back(k);
        argv.push_back(v);
    }
    auto reply = call(eval(reserve_script(), std::move(argv)));
    // No result at all means that the index failed; a Match with empty fields means that no room
    // fits.
    if (!reply || reply->is_error()) {
        if (reply) spdlog::warn("rooms: index refused a join: {}", reply->text);
        return std::nullopt;
    }
    Match m;
    // When nothing fits the script returns false, which arrives as nil and not as an array, so m
    // stays empty.
    if (reply->type == RedisReply::Type::array && reply->elements.size() == 3) {
        m.room = reply->elements[0].text;
        m.node = reply->elements[1].text;
        m.address = reply->elements[2].text;
    }
    return m;
}

// Clears the index of every room listed under this node but, unlike the leave script, keeps the
// node registered.
RoomDirectory::Outcome RoomDirectory::forget_own_rooms() {
    auto reply = call(eval(forget_rooms_script(), {config_.prefix, node_id_}));
    if (!reply || reply->is_error()) {
        mark_stale();
        return Outcome::unavailable;
    }
    return Outcome::done;
}

// Records this node and session as the user's latest. If the entry it replaces names both another
// node and another session, that node is told to end the old one; a change of session within this
// node sends no message. The reply is ignored: a failure here is neither reported nor made up for
// by republishing.
void RoomDirectory::announce_session(const std::string& user, const std::string& session) {
    // Kept for a day past the last sign-in: long enough for any session to have ended.
    call(eval(announce_script(), {config_.prefix, user, node_id_, session, "86400"}));
}

// An empty string means that no live node has this id, or that it is malformed, which is settled
// without asking Redis. No value means that Redis could not tell, so callers should not take it
// for a node that is gone.
std::optional<std::string> RoomDirectory::node_address(const std::string& node) {
    if (!is_node_id(node)) return std::string();
    auto reply = call({"GET", config_.prefix + "node:" + node});
    if (!reply || reply->is_error()) return std::nullopt;
    // Nil covers a node that left as well as one whose record expired for want of heartbeats.
    return reply->is_nil() ? std::string() : reply->text;
}

}  // namespace rooms
