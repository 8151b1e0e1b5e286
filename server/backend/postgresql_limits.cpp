/*
 * Caps how often a key may be tried and lets an id be taken once, in PostgreSQL rows that several
 * processes share. An attempt begins as a running row, and ending it turns that row into a counted
 * failure or deletes it; an event is inserted as a failure at once. take_once borrows a pooled
 * connection through run directly, the other requests through transact, which adds a transaction
 * and its commit. A background thread deletes expired rows over the same pool. open must succeed
 * first, as it creates the tables and starts that thread.
 */
#include "server/backend/postgresql_limits.h"

#include "server/backend/postgresql_session.h"
#include "server/backend/store.h"

#include <pqxx/pqxx>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace backend {
namespace {

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS once_ids(id TEXT PRIMARY KEY, expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS once_ids_expiry ON once_ids(expires_at);
CREATE TABLE IF NOT EXISTS attempts(
  id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, failed SMALLINT NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS attempts_key ON attempts(key, failed, expires_at);
CREATE INDEX IF NOT EXISTS attempts_expiry ON attempts(expires_at);
)SQL";

// Any number; serialises creating these tables across processes starting together.
constexpr long kSchemaLock = 7301453;

// Rows a sweep removes per statement; it repeats while it finds that many.
constexpr int kSweepChunk = 5000;

// In attempts, failed = 0 marks a running row and failed = 1 a counted failure. A row counts while
// expires_at > now and may be swept once expires_at <= now, so one expiring at 100 no longer
// counts at 100.
const pg::Statement kStatements[] = {
    pg::kNameLock,
    // An id whose take expired (not swept yet) may be taken again.
    {"take_once",
     "INSERT INTO once_ids(id, expires_at) VALUES($1, $2) "
     "ON CONFLICT (id) DO UPDATE SET expires_at = excluded.expires_at WHERE once_ids.expires_at <= $3 RETURNING id"},
    {"sweep_once",
     "DELETE FROM once_ids WHERE id IN ("
     "  SELECT id FROM once_ids WHERE expires_at <= $1 LIMIT $2 FOR UPDATE SKIP LOCKED)"},
    {"running", "SELECT COUNT(*) FROM attempts WHERE key = $1 AND failed = 0 AND expires_at > $2"},
    {"failures",
     "SELECT COUNT(*) FROM (SELECT 1 FROM attempts WHERE key = $1 AND failed = 1 AND expires_at > $2 LIMIT $3) f"},
    {"begin", "INSERT INTO attempts(key, failed, expires_at) VALUES($1, 0, $2) RETURNING id"},
    {"event", "INSERT INTO attempts(key, failed, expires_at) VALUES($1, 1, $2)"},
    // A failure of a key that has as many as any decision needs is not kept.
    {"fail",
     "UPDATE attempts t SET failed = 1, expires_at = $2 WHERE id = $1 AND failed = 0 AND "
     "(SELECT COUNT(*) FROM (SELECT 1 FROM attempts f WHERE f.key = t.key AND f.failed = 1 AND f.expires_at > $3 "
     "LIMIT $4) c) < $4"},
    {"drop", "DELETE FROM attempts WHERE id = $1 AND failed = 0"},
    {"clear", "DELETE FROM attempts WHERE key = $1 AND failed = 1"},
    {"sweep_attempts",
     "DELETE FROM attempts WHERE id IN ("
     "  SELECT id FROM attempts WHERE expires_at <= $1 LIMIT $2 FOR UPDATE SKIP LOCKED)"},
};

// Only the sweep reads this clock; the other methods take `now` from the caller, so the times
// callers pass must be Unix seconds too.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string trimmed(const std::exception& e) { return "limits (PostgreSQL): " + pg::message_of(e); }

class PgLimits final : public LimitsStore {
public:
    explicit PgLimits(PostgresqlStoreOptions options) : options_(std::move(options)) {}

    ~PgLimits() override {
        {
            // Set under the mutex, or the sweeper could check stopping_, miss the notify and sleep
            // out its full wait.
            std::lock_guard lock(sweep_mutex_);
            stopping_ = true;
        }
        sweep_cv_.notify_all();
        // Not joinable when open failed before starting the thread. A sweep pass under way
        // finishes first.
        if (sweeper_.joinable()) sweeper_.join();
    }

    bool open(std::string& error) {
        try {
            pg::create_tables(options_, kSchemaLock, kSchema);
        } catch (const std::exception& e) {
            error = trimmed(e);
            return false;
        }
        // Started after the tables exist, because each new connection prepares statements that
        // name them.
        sweeper_ = std::thread([this] { sweep_loop(); });
        return true;
    }

    // One statement, committed on its own (one round trip), on the caller's
    // thread: every process sees the take at once, and takes run side by side.
    bool take_once(const std::string& id, std::int64_t expires_at, std::int64_t now) override {
        bool taken = false;
        run([&](pqxx::connection& c) {
            pqxx::nontransaction n(c);
            // A row comes back for a new id or one whose earlier take expired, none while it is
            // held: an id kept until 200 is refused at 150 and can be taken again at 200.
            taken = !n.exec_prepared("take_once", id, expires_at, now).empty();
        });
        return taken;
    }

    Admission begin_attempts(const std::vector<AttemptKey>& keys, std::int64_t now,
                             std::int64_t running_expires_at) override {
        return transact([&](pqxx::transaction_base& t) {
            // Held until transact commits, so no other begin or event can add rows under a limited
            // key between the count and the inserts.
            lock_limited(t, keys);
            Admission a;
            for (const auto& k : keys) {
                a.counts.push_back(counts(t, k.key, now, k.limit));
                // With a limit of 5, 2 running and 3 failures refuse the attempt; the counts then
                // end at the refusing key and ids stays empty. A limit of 0 or less refuses
                // nothing, but its key is still counted and gets a row.
                if (k.limit > 0 && a.counts.back().running + a.counts.back().failures >= k.limit) return a;
            }
            // A second loop, so that nothing is inserted until every key has passed. The expiry
            // frees the place of an attempt that is never ended.
            for (const auto& k : keys)
                a.ids.push_back(t.exec_prepared("begin", k.key, running_expires_at)[0][0].as<std::int64_t>());
            a.admitted = true;
            return a;
        });
    }

    void end_attempts(const std::vector<std::int64_t>& ids, bool failed, std::int64_t now,
                      std::int64_t failures_expire_at, const std::vector<std::string>& cleared) override {
        transact([&](pqxx::transaction_base& t) {
            for (const auto id : ids) {
                // "fail" changes no row when the attempt was swept already or its key has
                // kMaxCountedFailures live failures; what is left of the attempt is then dropped,
                // as after a success.
                const bool kept =
                    failed && t.exec_prepared("fail", id, failures_expire_at, now, kMaxCountedFailures).affected_rows() > 0;
                if (!kept) t.exec_prepared("drop", id);
            }
            // Runs after the loop, so a failure just recorded under a cleared key goes too;
            // running rows stay.
            for (const auto& key : cleared) t.exec_prepared("clear", key);
            return true;
        });
    }

    bool count_event(const std::vector<AttemptKey>& keys, std::int64_t now, std::int64_t expires_at) override {
        return transact([&](pqxx::transaction_base& t) {
            lock_limited(t, keys);
            for (const auto& k : keys) {
                const auto c = counts(t, k.key, now, k.limit);
                // Running attempts use up the limit here as well. The first full key ends the call
                // before any event is inserted.
                if (k.limit > 0 && c.running + c.failures >= k.limit) return false;
            }
            for (const auto& k : keys) t.exec_prepared("event", k.key, expires_at);
            return true;
        });
    }

private:
    // Locks the limited keys in one order (no two transactions wait on each other in a circle).
    static void lock_limited(pqxx::transaction_base& t, const std::vector<AttemptKey>& keys) {
        std::vector<std::string> limited;
        for (const auto& k : keys)
            if (k.limit > 0) limited.push_back(k.key);
        std::sort(limited.begin(), limited.end());
        // Keys b, a, b are locked as a, b; locking a name twice would only cost another round
        // trip.
        limited.erase(std::unique(limited.begin(), limited.end()), limited.end());
        // The prefix keeps these names apart from the store's own locks in the same schema, such
        // as those starting with "queue:".
        for (const auto& key : limited) t.exec_prepared("lock", "attempt:" + key);
    }

    // Failures are counted up to what a decision on `limit` can need.
    static AttemptCounts counts(pqxx::transaction_base& t, const std::string& key, std::int64_t now, int limit) {
        AttemptCounts c;
        c.running = t.exec_prepared("running", key, now)[0][0].as<int>();
        // The count stops at the larger of the two numbers, so a key with a long history stays
        // cheap to check.
        c.failures = t.exec_prepared("failures", key, now, std::max(limit, kMaxCountedFailures))[0][0].as<int>();
        return c;
    }

    template <class Work>
    auto transact(Work&& work) -> decltype(work(std::declval<pqxx::transaction_base&>())) {
        // Holds the result until the commit has succeeded; a throw from `work` or the commit skips
        // the return. The type must be default-constructible, so `work` cannot return void.
        decltype(work(std::declval<pqxx::transaction_base&>())) out{};
        run([&](pqxx::connection& c) {
            pqxx::work w(c);
            out = work(w);
            w.commit();
        });
        return out;
    }

    // Runs `work` on a pooled connection; store faults become StoreError, and a
    // broken connection is dropped (the others likely went with it).
    template <class Work>
    void run(Work&& work) {
        // Declared outside the try so that the handlers can still give it back. It stays null when
        // acquire throws, which release accepts.
        std::unique_ptr<pqxx::connection> c;
        try {
            c = acquire();
            work(*c);
            release(std::move(c));
        } catch (const pqxx::broken_connection& e) {
            // The broken connection itself is not released, so it closes when this function
            // unwinds.
            drop_idle();
            throw StoreError(trimmed(e));
        } catch (const StoreError&) {
            // Passed on as it is, or the message would get its prefix twice.
            release(std::move(c));
            throw;
        } catch (const std::exception& e) {
            // By now unwinding has ended the transaction inside `work`, so an open connection can
            // serve the next caller.
            release(std::move(c));
            throw StoreError(trimmed(e));
        }
    }

    std::unique_ptr<pqxx::connection> acquire() {
        {
            std::lock_guard lock(pool_mutex_);
            if (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                return c;
            }
        }
        // Connects outside the lock, so a slow server does not hold up callers who could use or
        // return a pooled connection.
        return pg::connect(options_, kStatements, "SET synchronous_commit TO off");
    }
    void release(std::unique_ptr<pqxx::connection> c) {
        if (!c || !c->is_open()) return;
        std::lock_guard lock(pool_mutex_);
        // Bounds the idle connections, not those in use: with max_readers at 1, two are kept and a
        // third is closed.
        if (static_cast<int>(idle_.size()) < std::max(2, options_.max_readers)) idle_.push_back(std::move(c));
    }
    void drop_idle() {
        std::lock_guard lock(pool_mutex_);
        idle_.clear();
    }

    // Expired rows go in chunks, a few times a second, off the request path.
    // Several processes sweep side by side: each skips rows another holds.
    void sweep_loop() {
        std::unique_lock lock(sweep_mutex_);
        while (!stopping_) {
            // Has no predicate: a spurious wake merely sweeps early.
            sweep_cv_.wait_for(lock, std::chrono::milliseconds(250));
            if (stopping_) break;
            // Released during the database work, so the destructor can set stopping_ meanwhile.
            lock.unlock();
            try {
                const auto now = unix_now();
                for (const char* statement : {"sweep_once", "sweep_attempts"}) {
                    // At most 100 chunks of 5000, or 500000 rows, per table in one pass, so a
                    // backlog in the first table cannot starve the second.
                    for (int rounds = 0; rounds < 100; ++rounds) {
                        std::size_t removed = 0;
                        run([&](pqxx::connection& c) {
                            pqxx::nontransaction n(c);
                            removed = n.exec_prepared(statement, now, kSweepChunk).affected_rows();
                        });
                        // A short chunk means little is left: 12000 expired rows go as 5000, 5000
                        // and 2000, then the loop ends.
                        if (removed < static_cast<std::size_t>(kSweepChunk)) break;
                    }
                }
            } catch (const std::exception&) {
                // The server is away; the next round tries again.
            }
            lock.lock();
        }
    }

    PostgresqlStoreOptions options_;
    // Guards idle_ only; a borrowed connection belongs to one caller and needs no lock.
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    std::mutex sweep_mutex_;
    std::condition_variable sweep_cv_;
    bool stopping_ = false;
    std::thread sweeper_;
};

}  // namespace

std::unique_ptr<LimitsStore> open_postgresql_limits(const PostgresqlStoreOptions& options, std::string& error) {
    auto limits = std::make_unique<PgLimits>(options);
    if (!limits->open(error)) return nullptr;
    return limits;
}

}  // namespace backend
