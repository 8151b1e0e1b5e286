/*
 * Counts attempts in a SQLite file and decides once-only ids in memory, keeping those ids in the
 * same file for the next start. The attempt methods work directly on the file: they take mutex_,
 * open a Transaction, count or change rows and commit, and an early return or an exception rolls
 * back. take_once asks OnceMemory and queues the accepted id, and a background thread later writes
 * the queue in batches and copies the log back into the file. Opening loads the live ids before
 * that thread starts, and the destructor joins it before the statements and connections go.
 */
#include "server/backend/sqlite_limits.h"

#include "server/backend/once_memory.h"
#include "server/backend/store.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace backend {
namespace {

// A row of `attempts` with failed = 0 is an attempt still running, one with failed = 1 a counted
// failure or event. The index on (key, failed, expires_at) matches the counting queries, two
// equalities and then a range, and the expiry indexes serve the sweeps.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS once_ids(id TEXT PRIMARY KEY, expires_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS once_ids_expiry ON once_ids(expires_at);
CREATE TABLE IF NOT EXISTS attempts(
  id INTEGER PRIMARY KEY, key TEXT NOT NULL, failed INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS attempts_key ON attempts(key, failed, expires_at);
CREATE INDEX IF NOT EXISTS attempts_expiry ON attempts(expires_at);
)SQL";

// Expired rows removed by each transaction at most: every transaction removes
// more than it adds, so the tables never hold much more than one window, and
// no single transaction pays for a long sweep.
constexpr int kSweepPerTransaction = 256;

// db_ and the statement cache belong to whoever holds mutex_, since the connection is opened with
// NOMUTEX and SQLite does no locking of its own. pending_mutex_ covers just the queue of ids, so
// take_once does not wait for a transaction on the file.
class SqliteLimits final : public LimitsStore {
public:
    explicit SqliteLimits(std::size_t max_remembered) : once_(max_remembered) {}
    ~SqliteLimits() override {
        {
            std::lock_guard lock(checkpoint_mutex_);
            stopping_ = true;
        }
        checkpoint_cv_.notify_all();
        // The thread uses both connections and the cached statements, so it has to end first; its
        // last act is to write the ids still queued. It is not joinable when open() failed before
        // starting it.
        if (checkpointer_.joinable()) checkpointer_.join();
        if (checkpoint_db_) sqlite3_close(checkpoint_db_);
        // Statements are finalized before their connection is closed, because sqlite3_close
        // refuses a connection that still has some.
        for (auto& [_, s] : cache_) sqlite3_finalize(s);
        if (db_) sqlite3_close(db_);
    }

    bool open(const std::string& path, std::string& error) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            error = db_ ? sqlite3_errmsg(db_) : "cannot open the limits file";
            return false;
        }
        // A lock held by another connection is waited for up to 5000 ms before a statement fails
        // as busy.
        sqlite3_busy_timeout(db_, 5000);
        char* msg = nullptr;
        // Checkpoints (and their syncs) are the checkpoint thread's, never a commit's.
        const std::string sql =
            std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;") + kSchema;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            error = msg ? msg : "cannot make the limits tables";
            sqlite3_free(msg);
            // SQLite reads the file when it is first used, not in sqlite3_open_v2, so a file that
            // is no database shows up here. Just these two codes mark it as damaged; a full disk
            // or a lock leaves it alone.
            const int code = sqlite3_errcode(db_);
            damaged_ = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
            return false;
        }
        // A second connection lets a checkpoint run while db_ is inside a transaction. It is
        // opened without the create flag, as the file exists by now.
        if (sqlite3_open_v2(path.c_str(), &checkpoint_db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            error = checkpoint_db_ ? sqlite3_errmsg(checkpoint_db_) : "cannot open the limits file";
            return false;
        }
        sqlite3_busy_timeout(checkpoint_db_, 5000);
        // The ids still in force come back into memory.
        const auto now = unix_now();
        {
            // Ids whose expiry equals `now` are left out, which agrees with the sweep in
            // write_behind (expires_at <= now). The block resets the statement before the thread
            // starts to share the connection.
            Statement s(*this, "SELECT id, expires_at FROM once_ids WHERE expires_at > ?");
            s.bind(now);
            while (s.step()) once_.take(s.text(0), s.integer(1), now);
        }
        checkpointer_ = std::thread([this] { background_loop(); });
        return true;
    }
    bool damaged() const { return damaged_; }

    // Decided in memory (one process per SQLite store), written to the file
    // behind, within kWriteBehind, for the next start.
    bool take_once(const std::string& id, std::int64_t expires_at, std::int64_t now) override {
        if (!once_.take(id, expires_at, now)) return false;
        std::lock_guard lock(pending_mutex_);
        // With 1 << 20 (1,048,576) ids waiting, a further one is still taken in memory but not
        // queued for the file, which bounds the queue when the file is slow.
        if (pending_.size() < kMaxPending) pending_.push_back({id, expires_at});
        return true;
    }

    // Admits all the keys or none. The counts are taken for the keys in turn, and the first full
    // one returns before a row is inserted, so a.counts then ends at that key. With a limit of 5,
    // 2 running and 3 failures make 5 and refuse; 2 and 2 make 4 and admit. A limit of 0 or less
    // is counted but does not refuse.
    Admission begin_attempts(const std::vector<AttemptKey>& keys, std::int64_t now,
                             std::int64_t running_expires_at) override {
        std::lock_guard lock(mutex_);
        Transaction txn(*this);
        sweep(now);
        Admission a;
        for (const auto& k : keys) {
            a.counts.push_back(counts(k.key, now, k.limit));
            if (k.limit > 0 && a.counts.back().running + a.counts.back().failures >= k.limit) return a;
        }
        for (const auto& k : keys) {
            Statement s(*this, "INSERT INTO attempts(key, failed, expires_at) VALUES(?, 0, ?)");
            // A running row carries its own expiry, so an attempt whose end_attempts call never
            // comes stops counting at that time.
            s.bind(k.key).bind(running_expires_at).run();
            a.ids.push_back(sqlite3_last_insert_rowid(db_));
        }
        txn.commit();
        // Set after COMMIT has succeeded; a failing commit throws, and the caller gets no
        // admission.
        a.admitted = true;
        return a;
    }

    // Turns running rows into failures, or deletes them when the attempt succeeded. Both
    // statements ask for failed = 0, so ending an id a second time, after it became a failure,
    // changes nothing.
    void end_attempts(const std::vector<std::int64_t>& ids, bool failed, std::int64_t now,
                      std::int64_t failures_expire_at, const std::vector<std::string>& cleared) override {
        std::lock_guard lock(mutex_);
        Transaction txn(*this);
        for (const auto id : ids) {
            int kept = 0;
            if (failed) {
                // A failure of a key that has as many as any decision needs is not kept.
                Statement s(*this,
                            "UPDATE attempts SET failed = 1, expires_at = ? WHERE id = ? AND failed = 0 AND "
                            "(SELECT COUNT(*) FROM (SELECT 1 FROM attempts f WHERE f.key = attempts.key AND "
                            "f.failed = 1 AND f.expires_at > ? LIMIT ?)) < ?");
                // The inner LIMIT stops the count at kMaxCountedFailures. When the key already has
                // that many live failures the update matches no row, kept stays 0, and the DELETE
                // below removes the running row instead.
                s.bind(failures_expire_at).bind(id).bind(now).bind(kMaxCountedFailures).bind(kMaxCountedFailures).run();
                kept = sqlite3_changes(db_);
            }
            if (!kept) Statement(*this, "DELETE FROM attempts WHERE id = ? AND failed = 0").bind(id).run();
        }
        // This comes after the ids, so a failure recorded just above for a cleared key goes too.
        // Running rows of the key stay, as they belong to attempts not yet ended.
        for (const auto& key : cleared)
            Statement(*this, "DELETE FROM attempts WHERE key = ? AND failed = 1").bind(key).run();
        txn.commit();
    }

    // Checks and counts in one transaction, with the same limit rule as begin_attempts. The rows
    // go in as failed = 1 at once, so there is no id to end later; they count until `expires_at`.
    bool count_event(const std::vector<AttemptKey>& keys, std::int64_t now, std::int64_t expires_at) override {
        std::lock_guard lock(mutex_);
        Transaction txn(*this);
        sweep(now);
        for (const auto& k : keys) {
            const auto c = counts(k.key, now, k.limit);
            if (k.limit > 0 && c.running + c.failures >= k.limit) return false;
        }
        for (const auto& k : keys)
            Statement(*this, "INSERT INTO attempts(key, failed, expires_at) VALUES(?, 1, ?)").bind(k.key).bind(expires_at).run();
        txn.commit();
        return true;
    }

private:
    // A cached statement, bound in order; reset when it goes out of scope.
    class Statement {
    public:
        // Two live Statements made from the same SQL literal would share one sqlite3_stmt and
        // disturb each other, so one has to go out of scope before the next is made.
        Statement(SqliteLimits& owner, const char* sql) : db_(owner.db_), stmt_(owner.prepare(sql)) {}
        ~Statement() {
            // A statement that was stepped cannot take new bindings until it is reset, and the
            // next user gets this same object from the cache.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        Statement& bind(const std::string& v) {
            // SQLite numbers parameters from 1, hence the increment before use. SQLITE_TRANSIENT
            // makes it copy the text, so a temporary string may be passed.
            sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Statement& bind(std::int64_t v) {
            sqlite3_bind_int64(stmt_, ++index_, v);
            return *this;
        }
        Statement& bind(int v) { return bind(static_cast<std::int64_t>(v)); }
        bool step() {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            throw StoreError(std::string("limits: ") + sqlite3_errmsg(db_));
        }
        void run() {
            while (step()) {
            }
        }
        std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
        std::string text(int col) const {
            // The text is fetched before its byte count, since a conversion to text can change the
            // count. NULL becomes an empty string.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
            return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
        }

    private:
        sqlite3* db_;
        sqlite3_stmt* stmt_;
        int index_ = 0;
    };

    // BEGIN IMMEDIATE: other processes on the file wait (busy time-out) instead
    // of failing half-way. Rolled back unless committed.
    class Transaction {
    public:
        // When BEGIN throws, the object was never constructed, so its destructor does not roll
        // back a transaction that was not opened.
        explicit Transaction(SqliteLimits& owner) : owner_(owner) { owner_.exec("BEGIN IMMEDIATE"); }
        ~Transaction() {
            // Calls sqlite3_exec directly and ignores the result, because a destructor that threw
            // during unwinding would end the process.
            if (!done_) sqlite3_exec(owner_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit() {
            owner_.exec("COMMIT");
            done_ = true;
        }

    private:
        SqliteLimits& owner_;
        bool done_ = false;
    };

    void exec(const char* sql) {
        Statement(*this, sql).run();
    }

    sqlite3_stmt* prepare(const char* sql) {
        // The map compares addresses, not text, so `sql` must be a string literal or otherwise
        // live unchanged as long as this object.
        if (const auto it = cache_.find(sql); it != cache_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw StoreError(std::string("limits: ") + sqlite3_errmsg(db_));
        cache_.emplace(sql, stmt);
        return stmt;
    }

    // Failures are counted up to what a decision on `limit` can need.
    AttemptCounts counts(const std::string& key, std::int64_t now, int limit) {
        AttemptCounts c;
        {
            Statement s(*this, "SELECT COUNT(*) FROM attempts WHERE key = ? AND failed = 0 AND expires_at > ?");
            s.bind(key).bind(now);
            if (s.step()) c.running = static_cast<int>(s.integer(0));
        }
        Statement s(*this,
                    "SELECT COUNT(*) FROM (SELECT 1 FROM attempts WHERE key = ? AND failed = 1 AND expires_at > ? LIMIT ?)");
        // A limit above kMaxCountedFailures raises the bound, so a full key can still be
        // recognised. Rows past their expiry are not counted even if no sweep has reached them
        // yet.
        s.bind(key).bind(now).bind(std::max(limit, kMaxCountedFailures));
        if (s.step()) c.failures = static_cast<int>(s.integer(0));
        return c;
    }

    // With 300 rows expired, this call removes the 256 oldest and a later one the other 44. The
    // subquery carries the LIMIT because a plain DELETE accepts one just in specially built
    // SQLite.
    void sweep(std::int64_t now) {
        Statement(*this,
                  "DELETE FROM attempts WHERE id IN (SELECT id FROM attempts WHERE expires_at <= ? ORDER BY expires_at LIMIT ?)")
            .bind(now).bind(kSweepPerTransaction).run();
    }

    void write_behind() {
        std::vector<Pending> batch;
        {
            std::lock_guard lock(pending_mutex_);
            // Swapping keeps pending_mutex_ for a moment, not for the whole transaction. An empty
            // batch still goes on, so expired ids are removed when no new ones arrive.
            batch.swap(pending_);
        }
        const auto now = unix_now();
        try {
            std::lock_guard lock(mutex_);
            Transaction txn(*this);
            // The bound grows with the batch: 100 new ids allow 256 removals, 1000 allow 2000.
            Statement(*this,
                      "DELETE FROM once_ids WHERE id IN (SELECT id FROM once_ids WHERE expires_at <= ? ORDER BY expires_at LIMIT ?)")
                .bind(now).bind(std::max<int>(kSweepPerTransaction, static_cast<int>(batch.size()) * 2)).run();
            for (const auto& e : batch) {
                // An id already in the file keeps the later of its two expiry times.
                Statement(*this,
                          "INSERT INTO once_ids(id, expires_at) VALUES(?, ?) ON CONFLICT(id) DO UPDATE SET "
                          "expires_at = excluded.expires_at WHERE once_ids.expires_at < excluded.expires_at")
                    .bind(e.id).bind(e.expires_at).run();
            }
            txn.commit();
        } catch (const std::exception& e) {
            // Kept in memory all the same; only a restart would forget them.
            if (now - last_fault_ >= 10) {
                last_fault_ = now;
                spdlog::error("backend: ids taken once are not written to the limits file: {}", e.what());
            }
        }
    }

    static std::int64_t unix_now() {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Writes the ids taken once behind, and copies the log back into the file
    // a few times a second (PASSIVE: never blocks a transaction), so the log
    // stays small and commits never sync.
    void background_loop() {
        std::unique_lock lock(checkpoint_mutex_);
        int rounds = 0;
        while (!stopping_) {
            checkpoint_cv_.wait_for(lock, kWriteBehind);
            // Released during the file work, so the destructor can set stopping_ without waiting
            // for it; the loop condition then sees the flag under the lock.
            lock.unlock();
            write_behind();
            // Ten rounds of 25 ms make a checkpoint about every 250 ms.
            if (++rounds % 10 == 0 || stopping_) {
                int log = 0, done = 0;
                sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
            }
            lock.lock();
        }
        lock.unlock();
        write_behind();  // what came in since the last round
    }

    struct Pending {
        std::string id;
        std::int64_t expires_at;
    };
    static constexpr auto kWriteBehind = std::chrono::milliseconds(25);
    static constexpr std::size_t kMaxPending = 1 << 20;

    sqlite3* db_ = nullptr;
    sqlite3* checkpoint_db_ = nullptr;
    std::mutex checkpoint_mutex_;
    std::condition_variable checkpoint_cv_;
    bool stopping_ = false;
    std::thread checkpointer_;
    bool damaged_ = false;
    std::mutex mutex_;  // one connection, one transaction at a time
    std::map<const char*, sqlite3_stmt*> cache_;
    OnceMemory once_;
    std::mutex pending_mutex_;
    std::vector<Pending> pending_;
    std::int64_t last_fault_ = 0;
};

}  // namespace

// Makes at most two tries, and goes on to the second just when the first found the file damaged.
// Another failure returns null at once and leaves the file as it is.
std::unique_ptr<LimitsStore> open_sqlite_limits(const std::string& path, std::string& error,
                                                std::size_t max_remembered) {
    for (int tries = 0; tries < 2; ++tries) {
        auto limits = std::make_unique<SqliteLimits>(max_remembered);
        std::string why;
        if (limits->open(path, why)) return limits;
        error = why;
        if (!limits->damaged()) return nullptr;
        // Closes both connections before their files are removed. The -wal and -shm files go along
        // with the main one, so an old log is not applied to a new file.
        limits.reset();
        // Damaged: nothing in it is worth keeping, so it is made afresh once.
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    }
    return nullptr;
}

}  // namespace backend
