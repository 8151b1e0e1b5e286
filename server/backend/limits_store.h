#pragma once
// What the backend's limits remember: ids that may be taken once (request
// nonces, voucher ids) and counted attempts (logins, sign-ups, reset requests).
// It lives in the store, so every backend process on one store refuses and
// counts alike, and a restart forgets nothing that is still in force.
//
// Every row carries its expiry and is swept once past it, so the tables stay as
// small as the traffic of one window. None of it is a player's record: a store
// may commit it without waiting for the disk (a crash of the machine may forget
// the last moment's rows, never a player's data). Methods are thread-safe and
// throw StoreError on a store fault.
#include <cstdint>
#include <string>
#include <vector>

namespace backend {

// A key attempts are counted under, e.g. "login-pair:<name key>\n<address>".
struct AttemptKey {
    std::string key;
    // Refused once attempts running plus failures reach this; 0: counted, never refused.
    int limit = 0;
};

struct AttemptCounts {
    int running = 0;
    int failures = 0;  // counted up to kMaxCountedFailures (or the key's limit, if higher)
};

struct Admission {
    bool admitted = false;
    std::vector<AttemptCounts> counts;  // per key, as they were before this attempt
    std::vector<std::int64_t> ids;      // the attempts begun, one per key (when admitted)
};

class LimitsStore {
public:
    // No decision needs more failures of one key than this (or its limit): a
    // failed attempt past it is not kept.
    static constexpr int kMaxCountedFailures = 1024;

    virtual ~LimitsStore() = default;

    // True the first time `id` is taken; false while a take of it has not expired.
    virtual bool take_once(const std::string& id, std::int64_t expires_at, std::int64_t now) = 0;

    // Begins one attempt under every key, all or none, in one step (parallel
    // callers cannot all pass the check together): none when a key with a limit
    // already has that many running plus failed. A running attempt counts until
    // it ends or until `running_expires_at` (its process may have died).
    virtual Admission begin_attempts(const std::vector<AttemptKey>& keys, std::int64_t now,
                                     std::int64_t running_expires_at) = 0;

    // Ends attempts begun together; when `failed` they count as failures until
    // `failures_expire_at`. The failures of the `cleared` keys are forgotten (a success).
    virtual void end_attempts(const std::vector<std::int64_t>& ids, bool failed, std::int64_t now,
                              std::int64_t failures_expire_at, const std::vector<std::string>& cleared) = 0;

    // Counts one event (a failure that never ran) under every key, all or none:
    // none when a key already has `limit` within its window. True when counted.
    virtual bool count_event(const std::vector<AttemptKey>& keys, std::int64_t now, std::int64_t expires_at) = 0;
};

}  // namespace backend
