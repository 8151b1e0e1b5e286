/*
 * Implements the backend's store on one SQLite file in WAL mode. A write is queued and picked up
 * by the writer thread, which runs a batch of them in one synced transaction and passes the
 * results to the completion thread, where the `done` callbacks run. Reads run on the caller's
 * thread, on pooled query-only connections, and do not wait for the writer. A third thread copies
 * the log back into the file. SqliteTxn holds the SQL for both sides and leaves begin and commit
 * to its caller; closing stops the writer before the completion thread, so accepted writes still
 * get their answer.
 */
#include "server/backend/sqlite_store.h"

#include "server/backend/sqlite_limits.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace backend {
namespace {

// Runs on each open; IF NOT EXISTS leaves existing tables as they are, so a new column also needs
// an entry in kAddedColumns. doc_keys repeats db and coll from documents, which lets doc_keys_find
// locate documents by key and value from the index alone. The NOCASE columns ignore case for ASCII
// letters only.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
  name TEXT PRIMARY KEY COLLATE NOCASE, email TEXT NOT NULL COLLATE NOCASE,
  password_hash TEXT NOT NULL, social_id TEXT NOT NULL, created_at INTEGER NOT NULL,
  name_key TEXT, session_generation INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS users_email ON users(email);
CREATE INDEX IF NOT EXISTS users_social ON users(social_id);
CREATE TABLE IF NOT EXISTS reset_tokens(
  token_hash TEXT PRIMARY KEY, user TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS documents(
  id INTEGER PRIMARY KEY, db TEXT NOT NULL, coll TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS doc_keys(
  doc_id INTEGER NOT NULL, db TEXT NOT NULL, coll TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY(doc_id, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS doc_keys_find ON doc_keys(db, coll, key, value, doc_id);
CREATE TABLE IF NOT EXISTS scores(
  id INTEGER PRIMARY KEY, game TEXT NOT NULL, user TEXT NOT NULL, value REAL NOT NULL, time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS scores_user ON scores(game, user, id);
CREATE INDEX IF NOT EXISTS scores_time ON scores(game, time);
CREATE TABLE IF NOT EXISTS buddy_requests(
  from_user TEXT NOT NULL, to_user TEXT NOT NULL, message TEXT NOT NULL, time INTEGER NOT NULL,
  PRIMARY KEY(from_user, to_user)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS buddies(a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY(a, b)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS groups(owner TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(owner, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS group_members(
  owner TEXT NOT NULL, name TEXT NOT NULL, member TEXT NOT NULL, PRIMARY KEY(owner, name, member)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS group_members_member ON group_members(member);
CREATE TABLE IF NOT EXISTS queues(
  name TEXT PRIMARY KEY, description TEXT NOT NULL, owner TEXT NOT NULL, reader TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY, queue TEXT NOT NULL, sender TEXT NOT NULL, payload TEXT NOT NULL,
  sent_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS messages_queue ON messages(queue, id);
CREATE INDEX IF NOT EXISTS messages_sender ON messages(queue, sender);
CREATE TABLE IF NOT EXISTS timers(name TEXT PRIMARY KEY, seconds INTEGER NOT NULL, owner TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS timer_runs(
  name TEXT NOT NULL, user TEXT NOT NULL, start_time INTEGER NOT NULL, end_time INTEGER NOT NULL,
  PRIMARY KEY(name, user)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS devices(token TEXT PRIMARY KEY, user TEXT NOT NULL, type TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS devices_user ON devices(user);
CREATE TABLE IF NOT EXISTS pushes(id INTEGER PRIMARY KEY, token TEXT NOT NULL, text TEXT NOT NULL, sent_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS pushes_token ON pushes(token, id);
)SQL";

// Columns added after the first release: a store made before them gets them on
// open. Names made then are ASCII-only in practice, so lower() gives their key.
struct AddedColumn {
    const char* table;
    const char* column;
    // The text put after ADD COLUMN, so it repeats the column's name. It should match the
    // definition in kSchema, or old and new stores would differ.
    const char* definition;
};
// SQLite adds a NOT NULL column only with a non-null default, because existing rows need a value.
// name_key has no fitting default, so it is added nullable and filled afterwards.
const AddedColumn kAddedColumns[] = {
    {"users", "name_key", "name_key TEXT"},
    {"users", "session_generation", "session_generation INTEGER NOT NULL DEFAULT 0"},
    {"queues", "reader", "reader TEXT NOT NULL DEFAULT ''"},
};
// Cannot be part of kSchema: on an older store name_key does not exist until add_columns has run.
// Rows that have a key are left alone, so repeating this on each open is harmless. A name "Bob"
// gets the key "bob".
const char* const kAfterAddedColumns = R"SQL(
UPDATE users SET name_key = lower(name) WHERE name_key IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS users_key ON users(name_key);
)SQL";

// One connection with a cache of prepared statements keyed by their SQL literal.
class Connection {
public:
    // Reports failure through `error` instead of throwing, and the object is still built, so the
    // destructor closes whatever handle there is. `error` has to be empty on entry, since the
    // steps below take text in it as a failure.
    Connection(const std::string& path, bool writer, int busy_timeout_ms, std::string& error) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
            return;
        }
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        // Every commit is synced (synchronous=FULL), so folding the log into the
        // file when the last connection closes would only add syncs to a stop;
        // the next open reads the log.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // The writer leaves checkpoints to the checkpoint thread, so commits never wait for one.
        const char* pragmas = writer ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=0;"
                                     : "PRAGMA synchronous=FULL; PRAGMA query_only=1;";
        exec_or_error(pragmas, error);
        // The tables in one transaction: one durable commit instead of one per
        // statement (a new store made thirty-odd syncs before its first request).
        if (writer && error.empty()) exec_or_error("BEGIN IMMEDIATE", error);
        if (writer && error.empty()) exec_or_error(kSchema, error);
        // Inside the same transaction, so a failure here also takes back the tables and columns
        // made before it.
        if (writer && error.empty()) add_columns(error);
        if (writer && error.empty()) exec_or_error("COMMIT", error);
        else if (writer) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);  // keeps the first error
    }
    ~Connection() {
        // sqlite3_close refuses a connection with unfinalized statements, so these go first.
        for (auto& [_, stmt] : cache_) sqlite3_finalize(stmt);
        if (db_) sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // Goes round the cache and may take several statements in one string, as kSchema does. The
    // message is copied before it is freed.
    void exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            std::string text = msg ? msg : "sqlite error";
            sqlite3_free(msg);
            throw StoreError(text);
        }
    }

    // Runs a statement without parameters through the statement cache.
    void run_cached(const char* sql) {
        sqlite3_stmt* stmt = prepare(sql);
        const int rc = sqlite3_step(stmt);
        // Reset before the result is looked at, so the cached statement is ready again even after
        // an error; the reset keeps the error's text for sqlite3_errmsg.
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw StoreError(sqlite3_errmsg(db_));
    }

    // The cache is keyed by the address of `sql`, so pass string literals, not built strings. A
    // hit resets the statement, so a second Query on the same literal would break off the first
    // one in the middle of its rows.
    sqlite3_stmt* prepare(const char* sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(db_));
        cache_.emplace(sql, stmt);
        return stmt;
    }

private:
    // Asks SQLite for the table's columns and adds those that are absent; a new store has them
    // from kSchema already. The statement is prepared outside the cache because its text is a
    // temporary string. Joining the names into the SQL works as they come from the constant table
    // above.
    void add_columns(std::string& error) {
        for (const auto& c : kAddedColumns) {
            const std::string check = std::string("SELECT 1 FROM pragma_table_info('") + c.table + "') WHERE name = '" +
                                      c.column + "'";
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db_, check.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                error = sqlite3_errmsg(db_);
                return;
            }
            const bool present = sqlite3_step(stmt) == SQLITE_ROW;
            // Finalized before ALTER TABLE, so no read of the schema is open while it changes.
            sqlite3_finalize(stmt);
            if (!present) exec_or_error((std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.definition).c_str(), error);
            if (!error.empty()) return;
        }
        exec_or_error(kAfterAddedColumns, error);
    }

    // Would overwrite an earlier message, so callers stop at the first error they find set.
    void exec_or_error(const char* sql, std::string& error) {
        try {
            exec(sql);
        } catch (const StoreError& e) {
            error = e.what();
        }
    }

    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> cache_;
};

// Binds values in order and steps a cached statement.
class Query {
public:
    Query(Connection& c, const char* sql) : conn_(c), stmt_(c.prepare(sql)) {}
    // Ends the statement's read even if rows were left. The bindings stay until prepare() clears
    // them at the next use.
    ~Query() { sqlite3_reset(stmt_); }

    Query& bind(const std::string& v) {
        // The first parameter is number 1, hence the increment before use. The text is copied
        // (SQLITE_TRANSIENT), so the argument may be a temporary.
        sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& bind(std::int64_t v) {
        sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    // Needed because an int converts equally well to std::int64_t and to double, which would make
    // bind(limit) ambiguous.
    Query& bind(int v) { return bind(static_cast<std::int64_t>(v)); }
    Query& bind(double v) {
        sqlite3_bind_double(stmt_, ++index_, v);
        return *this;
    }

    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(sqlite3_errmsg(conn_.db()));
    }
    void run() {
        while (step()) {
        }
    }

    std::string text(int col) const {
        // Text first, then its length, since fetching as text may convert the value and change its
        // size. NULL reads as an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    // Tells of the last INSERT, UPDATE or DELETE on the connection, not of this query in
    // particular, so read it right after run().
    int changes() const { return sqlite3_changes(conn_.db()); }

private:
    Connection& conn_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

// Begins and ends no transaction; read() and run_batch() do that around it. SQL errors leave its
// methods as StoreError, which makes the caller roll back. The methods that change rows need the
// writer's connection, as the readers' ones are query-only.
class SqliteTxn final : public StoreTxn {
public:
    explicit SqliteTxn(Connection& c) : c_(c) {}

    // Reads by position, so both SELECTs that use it must list name, email, password_hash,
    // social_id, created_at, name_key and session_generation in this order.
    static UserRow user_row(const Query& q) {
        return UserRow{q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.text(5), q.integer(6)};
    }
    // Compares the key exactly, so the caller folds the name first. The unique index users_key
    // allows at most one match.
    std::optional<UserRow> find_user_by_key(const std::string& name_key) override {
        Query q(c_, "SELECT name, email, password_hash, social_id, created_at, name_key, session_generation "
                    "FROM users WHERE name_key = ?");
        q.bind(name_key);
        if (!q.step()) return std::nullopt;
        return user_row(q);
    }
    // The column's NOCASE collation applies, so addresses that differ just in the case of ASCII
    // letters count as the same.
    bool email_in_use(const std::string& email) override {
        Query q(c_, "SELECT 1 FROM users WHERE email = ? LIMIT 1");
        q.bind(email);
        return q.step();
    }
    std::optional<UserRow> find_user_by_social_id(const std::string& social_id) override {
        Query q(c_, "SELECT name, email, password_hash, social_id, created_at, name_key, session_generation "
                    "FROM users WHERE social_id = ? LIMIT 1");
        q.bind(social_id);
        if (!q.step()) return std::nullopt;
        return user_row(q);
    }
    // A name or name_key already present violates a unique constraint and throws, so two
    // registrations of one name cannot both succeed.
    void insert_user(const UserRow& u) override {
        Query(c_, "INSERT INTO users(name, email, password_hash, social_id, created_at, name_key, session_generation) "
                  "VALUES(?,?,?,?,?,?,?)")
            .bind(u.name).bind(u.email).bind(u.password_hash).bind(u.social_id).bind(u.created_at).bind(u.name_key)
            .bind(u.session_generation).run();
    }
    // Both statements run in the caller's transaction, so the value read back is the one just
    // raised: 4 becomes 5 and 5 is returned. An unknown name changes nothing and gives 0.
    std::int64_t raise_session_generation(const std::string& name) override {
        Query(c_, "UPDATE users SET session_generation = session_generation + 1 WHERE name = ?").bind(name).run();
        Query q(c_, "SELECT session_generation FROM users WHERE name = ?");
        q.bind(name);
        return q.step() ? q.integer(0) : 0;
    }
    void set_password_hash(const std::string& name, const std::string& hash) override {
        Query(c_, "UPDATE users SET password_hash = ? WHERE name = ?").bind(hash).bind(name).run();
    }

    void insert_reset_token(const std::string& token_hash, const std::string& user, std::int64_t expires_at) override {
        // Removes the user's earlier tokens, so the newest one is the single token that works.
        Query(c_, "DELETE FROM reset_tokens WHERE user = ?").bind(user).run();
        Query(c_, "INSERT INTO reset_tokens(token_hash, user, expires_at) VALUES(?,?,?)")
            .bind(token_hash).bind(user).bind(expires_at).run();
    }
    std::optional<std::string> peek_reset_token(const std::string& token_hash, std::int64_t now) override {
        // The comparison is strict: a token with expires_at 100 is still found at 99 and no longer
        // at 100.
        Query q(c_, "SELECT user FROM reset_tokens WHERE token_hash = ? AND expires_at > ?");
        q.bind(token_hash).bind(now);
        if (!q.step()) return std::nullopt;
        return q.text(0);
    }
    // Looks the token up before deleting it, as the user's name goes with the row. An expired
    // token is deleted as well, but the result is then empty.
    std::optional<std::string> take_reset_token(const std::string& token_hash, std::int64_t now) override {
        auto user = peek_reset_token(token_hash, now);
        Query(c_, "DELETE FROM reset_tokens WHERE token_hash = ?").bind(token_hash).run();
        return user;
    }

    std::int64_t insert_document(const std::string& database, const std::string& collection, const std::string& body,
                                 const KeyValues& keys) override {
        Query(c_, "INSERT INTO documents(db, coll, body) VALUES(?,?,?)").bind(database).bind(collection).bind(body).run();
        // Read straight after the insert, and used to tie the key rows below to the new document.
        const std::int64_t id = sqlite3_last_insert_rowid(c_.db());
        for (const auto& [k, v] : keys) {
            // An empty value means the document has no such key, so it gets no row and cannot be
            // found by it.
            if (v.empty()) continue;
            Query(c_, "INSERT INTO doc_keys(doc_id, db, coll, key, value) VALUES(?,?,?,?,?)")
                .bind(id).bind(database).bind(collection).bind(k).bind(v).run();
        }
        return id;
    }
    // Values are compared as exact text, so the one sought must be written just as it was stored:
    // 1 and 1.0 do not match. Results come in order of document id, up to `limit`.
    std::vector<DocumentRow> find_documents(const std::string& database, const std::string& collection,
                                            const std::string& key, const std::string& value_json,
                                            int limit) override {
        Query q(c_,
                "SELECT d.id, d.body FROM doc_keys k JOIN documents d ON d.id = k.doc_id "
                "WHERE k.db = ? AND k.coll = ? AND k.key = ? AND k.value = ? ORDER BY k.doc_id LIMIT ?");
        q.bind(database).bind(collection).bind(key).bind(value_json).bind(limit);
        std::vector<DocumentRow> out;
        while (q.step()) out.push_back({q.integer(0), q.text(1)});
        return out;
    }
    std::optional<std::string> get_document(const std::string& database, const std::string& collection,
                                            std::int64_t id) override {
        // The id alone would identify the row; database and collection are asked for too, so an id
        // from another collection finds nothing.
        Query q(c_, "SELECT body FROM documents WHERE id = ? AND db = ? AND coll = ?");
        q.bind(id).bind(database).bind(collection);
        if (!q.step()) return std::nullopt;
        return q.text(0);
    }
    // Replaces the whole body but touches just the keys listed in `changed`; key rows not named
    // there stay as they are. The caller must therefore list each indexed key whose value the new
    // body alters or drops.
    void update_document(std::int64_t id, const std::string& body, const KeyValues& changed) override {
        Query(c_, "UPDATE documents SET body = ? WHERE id = ?").bind(body).bind(id).run();
        for (const auto& [k, v] : changed) {
            if (v.empty()) {
                Query(c_, "DELETE FROM doc_keys WHERE doc_id = ? AND key = ?").bind(id).bind(k).run();
                continue;
            }
            // Takes db and coll from the document's own row, since the caller passes just the id;
            // with no such document nothing is inserted. A key that has a row gets its value
            // replaced.
            Query(c_,
                  "INSERT INTO doc_keys(doc_id, db, coll, key, value) "
                  "SELECT id, db, coll, ?, ? FROM documents WHERE id = ? "
                  "ON CONFLICT(doc_id, key) DO UPDATE SET value = excluded.value")
                .bind(k).bind(v).bind(id).run();
        }
    }

    std::int64_t insert_score(const std::string& game, const std::string& user, double value,
                              std::int64_t time_ms) override {
        // Each score is a row of its own, even for the same user and game; the best and the latest
        // are picked out when reading.
        Query(c_, "INSERT INTO scores(game, user, value, time) VALUES(?,?,?,?)")
            .bind(game).bind(user).bind(value).bind(time_ms).run();
        return sqlite3_last_insert_rowid(c_.db());
    }
    std::optional<ScoreRow> last_score(const std::string& game, const std::string& user) override {
        // The newest is the one with the highest id, not the latest time. The index on (game,
        // user, id) lets SQLite read it from the end without sorting.
        Query q(c_, "SELECT id, user, value, time FROM scores WHERE game = ? AND user = ? ORDER BY id DESC LIMIT 1");
        q.bind(game).bind(user);
        if (!q.step()) return std::nullopt;
        return ScoreRow{q.integer(0), q.text(1), q.real(2), q.integer(3)};
    }
    // Gives each user's best score in the range, both ends included. If a scored 5 and 9 and b
    // scored 7, the result is a with 9, then b with 7. Equal values are ordered by user name, so
    // the list is stable between calls.
    std::vector<ScoreRow> top_by_date(const std::string& game, std::int64_t start_ms, std::int64_t end_ms,
                                      int max) override {
        // With MAX(), SQLite takes the other bare columns from the row holding the maximum.
        Query q(c_,
                "SELECT id, user, MAX(value), time FROM scores WHERE game = ? AND time >= ? AND time <= ? "
                "GROUP BY user ORDER BY 3 DESC, 2 ASC LIMIT ?");
        q.bind(game).bind(start_ms).bind(end_ms).bind(max);
        std::vector<ScoreRow> out;
        while (q.step()) out.push_back({q.integer(0), q.text(1), q.real(2), q.integer(3)});
        return out;
    }
    // Runs one query per name, so a user without a score is left out and a name given twice
    // appears twice.
    std::vector<ScoreRow> best_of_users(const std::string& game, const std::vector<std::string>& users) override {
        std::vector<ScoreRow> out;
        for (const auto& u : users) {
            Query q(c_, "SELECT id, user, MAX(value), time FROM scores WHERE game = ? AND user = ?");
            q.bind(game).bind(u);
            // An aggregate over no rows yields one row of NULLs (id 0 is never used).
            if (q.step() && q.integer(0) != 0)
                out.push_back({q.integer(0), q.text(1), q.real(2), q.integer(3)});
        }
        // The stable sort leaves users with equal values in the order in which the caller named
        // them.
        std::stable_sort(out.begin(), out.end(), [](const ScoreRow& a, const ScoreRow& b) { return a.value > b.value; });
        return out;
    }

    void upsert_buddy_request(const std::string& from, const std::string& to, const std::string& message,
                              std::int64_t time) override {
        // There is one request per direction and pair; asking again replaces the message and the
        // time.
        Query(c_,
              "INSERT INTO buddy_requests(from_user, to_user, message, time) VALUES(?,?,?,?) "
              "ON CONFLICT(from_user, to_user) DO UPDATE SET message = excluded.message, time = excluded.time")
            .bind(from).bind(to).bind(message).bind(time).run();
    }
    bool take_buddy_request(const std::string& from, const std::string& to) override {
        Query q(c_, "DELETE FROM buddy_requests WHERE from_user = ? AND to_user = ?");
        q.bind(from).bind(to).run();
        // Tells whether a request was there to take, so finding and removing it are one step.
        return q.changes() > 0;
    }
    // Looks at one direction, which is enough because insert_buddies stores the pair both ways
    // round.
    bool are_buddies(const std::string& a, const std::string& b) override {
        Query q(c_, "SELECT 1 FROM buddies WHERE a = ? AND b = ?");
        q.bind(a).bind(b);
        return q.step();
    }
    void insert_buddies(const std::string& a, const std::string& b) override {
        // OR IGNORE makes it harmless to insert a pair that exists already.
        Query(c_, "INSERT OR IGNORE INTO buddies(a, b) VALUES(?,?)").bind(a).bind(b).run();
        Query(c_, "INSERT OR IGNORE INTO buddies(a, b) VALUES(?,?)").bind(b).bind(a).run();
    }
    bool group_exists(const std::string& owner, const std::string& group) override {
        Query q(c_, "SELECT 1 FROM groups WHERE owner = ? AND name = ?");
        q.bind(owner).bind(group);
        return q.step();
    }
    void insert_group(const std::string& owner, const std::string& group) override {
        Query(c_, "INSERT OR IGNORE INTO groups(owner, name) VALUES(?,?)").bind(owner).bind(group).run();
    }
    // Does not check that the group exists, and adding a member again changes nothing.
    void add_group_member(const std::string& owner, const std::string& group, const std::string& member) override {
        Query(c_, "INSERT OR IGNORE INTO group_members(owner, name, member) VALUES(?,?,?)")
            .bind(owner).bind(group).bind(member).run();
    }
    std::vector<std::string> group_members(const std::string& owner, const std::string& group) override {
        Query q(c_, "SELECT member FROM group_members WHERE owner = ? AND name = ? ORDER BY member");
        q.bind(owner).bind(group);
        std::vector<std::string> out;
        while (q.step()) out.push_back(q.text(0));
        return out;
    }
    std::vector<GroupRow> groups_of(const std::string& user) override {
        // The first half gives the user's own groups with the owner as member, the second the
        // groups the user was added to. UNION drops duplicates, so an owner who is also listed as
        // a member of the group gets one row for it.
        Query q(c_,
                "SELECT owner, name, owner FROM groups WHERE owner = ? "
                "UNION SELECT owner, name, member FROM group_members WHERE member = ? ORDER BY 1, 2");
        q.bind(user).bind(user);
        std::vector<GroupRow> out;
        while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2)});
        return out;
    }

    std::optional<QueueRow> find_queue(const std::string& name) override {
        Query q(c_, "SELECT name, description, owner, reader FROM queues WHERE name = ?");
        q.bind(name);
        if (!q.step()) return std::nullopt;
        return QueueRow{q.text(0), q.text(1), q.text(2), q.text(3)};
    }
    void insert_queue(const QueueRow& queue) override {
        Query(c_, "INSERT INTO queues(name, description, owner, reader) VALUES(?,?,?,?)")
            .bind(queue.name).bind(queue.description).bind(queue.owner).bind(queue.reader).run();
    }
    // Changes owner and reader and leaves the description. An unknown name is not reported.
    void update_queue(const std::string& name, const std::string& owner, const std::string& reader) override {
        Query(c_, "UPDATE queues SET owner = ?, reader = ? WHERE name = ?").bind(owner).bind(reader).bind(name).run();
    }
    int count_live_messages(const std::string& queue, std::int64_t now_ms) override {
        // Expired messages stay in the table until take_messages runs for the queue, so they are
        // left out here by their time.
        Query q(c_, "SELECT COUNT(*) FROM messages WHERE queue = ? AND expires_at > ?");
        q.bind(queue).bind(now_ms);
        return q.step() ? static_cast<int>(q.integer(0)) : 0;
    }
    int count_live_messages_from(const std::string& queue, const std::string& sender, std::int64_t now_ms) override {
        Query q(c_, "SELECT COUNT(*) FROM messages WHERE queue = ? AND sender = ? AND expires_at > ?");
        q.bind(queue).bind(sender).bind(now_ms);
        return q.step() ? static_cast<int>(q.integer(0)) : 0;
    }
    std::int64_t insert_message(const std::string& queue, const MessageRow& m) override {
        Query(c_, "INSERT INTO messages(queue, sender, payload, sent_at, expires_at) VALUES(?,?,?,?,?)")
            .bind(queue).bind(m.sender).bind(m.payload).bind(m.sent_at).bind(m.expires_at).run();
        return sqlite3_last_insert_rowid(c_.db());
    }
    // Removes and returns the oldest live messages. The expired ones are deleted first, so they
    // neither appear nor use up the limit: with 12 live and a limit of 10, ten are returned and
    // two wait for the next call. If the transaction is rolled back, the messages are in the queue
    // again.
    std::vector<MessageRow> take_messages(const std::string& queue, std::int64_t now_ms, int limit) override {
        Query(c_, "DELETE FROM messages WHERE queue = ? AND expires_at <= ?").bind(queue).bind(now_ms).run();
        std::vector<MessageRow> out;
        {
            // The rows are collected and the query ended before the deletes below, as changing a
            // table while stepping through it can make rows be skipped or repeated.
            Query q(c_, "SELECT id, sender, payload, sent_at, expires_at FROM messages WHERE queue = ? ORDER BY id LIMIT ?");
            q.bind(queue).bind(limit);
            while (q.step()) out.push_back({q.integer(0), q.text(1), q.text(2), q.integer(3), q.integer(4)});
        }
        for (const auto& m : out) Query(c_, "DELETE FROM messages WHERE id = ?").bind(m.id).run();
        return out;
    }

    std::optional<TimerRow> find_timer(const std::string& name) override {
        Query q(c_, "SELECT name, seconds, owner FROM timers WHERE name = ?");
        q.bind(name);
        if (!q.step()) return std::nullopt;
        return TimerRow{q.text(0), q.integer(1), q.text(2)};
    }
    void upsert_timer(const TimerRow& t) override {
        // Setting a timer that exists replaces its length and its owner.
        Query(c_,
              "INSERT INTO timers(name, seconds, owner) VALUES(?,?,?) "
              "ON CONFLICT(name) DO UPDATE SET seconds = excluded.seconds, owner = excluded.owner")
            .bind(t.name).bind(t.seconds).bind(t.owner).run();
    }
    std::optional<TimerRunRow> find_timer_run(const std::string& name, const std::string& user) override {
        Query q(c_, "SELECT start_time, end_time FROM timer_runs WHERE name = ? AND user = ?");
        q.bind(name).bind(user);
        if (!q.step()) return std::nullopt;
        return TimerRunRow{q.integer(0), q.integer(1)};
    }
    void upsert_timer_run(const std::string& name, const std::string& user, const TimerRunRow& run) override {
        // One run per timer and user; starting again overwrites the earlier times.
        Query(c_,
              "INSERT INTO timer_runs(name, user, start_time, end_time) VALUES(?,?,?,?) "
              "ON CONFLICT(name, user) DO UPDATE SET start_time = excluded.start_time, end_time = excluded.end_time")
            .bind(name).bind(user).bind(run.start_time).bind(run.end_time).run();
    }

    void upsert_device(const DeviceRow& d) override {
        // A device token belongs to one user at a time, so registering it for another moves it
        // there.
        Query(c_,
              "INSERT INTO devices(token, user, type) VALUES(?,?,?) "
              "ON CONFLICT(token) DO UPDATE SET user = excluded.user, type = excluded.type")
            .bind(d.token).bind(d.user).bind(d.type).run();
    }
    std::optional<DeviceRow> find_device(const std::string& token) override {
        Query q(c_, "SELECT user, token, type FROM devices WHERE token = ?");
        q.bind(token);
        if (!q.step()) return std::nullopt;
        return DeviceRow{q.text(0), q.text(1), q.text(2)};
    }
    std::vector<DeviceRow> devices_of(const std::string& user) override {
        Query q(c_, "SELECT user, token, type FROM devices WHERE user = ? ORDER BY token");
        q.bind(user);
        std::vector<DeviceRow> out;
        while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2)});
        return out;
    }
    void insert_push(const std::string& token, const std::string& text, std::int64_t sent_at_ms) override {
        Query(c_, "INSERT INTO pushes(token, text, sent_at) VALUES(?,?,?)").bind(token).bind(text).bind(sent_at_ms).run();
    }
    // Works like take_messages, but pushes have no expiry. They are returned as MessageRow with
    // the push text as payload, an empty sender and 0 for the expiry.
    std::vector<MessageRow> take_pushes(const std::string& token, int limit) override {
        std::vector<MessageRow> out;
        {
            Query q(c_, "SELECT id, text, sent_at FROM pushes WHERE token = ? ORDER BY id LIMIT ?");
            q.bind(token).bind(limit);
            while (q.step()) out.push_back({q.integer(0), std::string(), q.text(1), q.integer(2), 0});
        }
        for (const auto& m : out) Query(c_, "DELETE FROM pushes WHERE id = ?").bind(m.id).run();
        return out;
    }

private:
    Connection& c_;
};

// mutex_ guards the queue of writes and stopping_, done_mutex_ the finished batches and
// done_stopping_, and readers_mutex_ the idle readers. The callers' work and callbacks run with
// none of them held.
class SqliteStore final : public Store {
public:
    explicit SqliteStore(SqliteStoreOptions options) : options_(std::move(options)) {}
    ~SqliteStore() override { close(); }

    bool open(std::string& error) {
        // Opened first because it makes the file, its tables and the WAL mode, which the other
        // connections rely on.
        writer_conn_ = std::make_unique<Connection>(options_.path, true, options_.busy_timeout_ms, error);
        if (!error.empty()) return false;
        limits_ = open_sqlite_limits(limits_path(options_.path), error);
        if (!limits_) {
            error = "limits file: " + error;
            return false;
        }
        checkpoint_conn_ = std::make_unique<Connection>(options_.path, false, options_.busy_timeout_ms, error);
        if (!error.empty()) return false;
        checkpoint_conn_->exec("PRAGMA query_only=0");
        // The threads start last, when all they use is in place. A failure before this point
        // leaves none running, and close() then has no thread to join.
        writer_ = std::thread([this] { writer_loop(); });
        completer_ = std::thread([this] { completion_loop(); });
        checkpointer_ = std::thread([this] { checkpoint_loop(); });
        return true;
    }

    // Runs `work` on the calling thread between BEGIN and COMMIT, so its queries see one state of
    // the store even while the writer commits. An exception from `work` is turned into false;
    // false also comes back, without running `work`, when no connection could be opened.
    bool read(const std::function<void(StoreTxn&)>& work) override {
        std::unique_ptr<Connection> conn = acquire_reader();
        if (!conn) return false;
        bool ok = true;
        try {
            conn->exec("BEGIN");
            SqliteTxn txn(*conn);
            work(txn);
            conn->exec("COMMIT");
        } catch (const std::exception&) {
            ok = false;
            try {
                conn->exec("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
        // Goes back after the transaction has ended, as a reader left inside one would hold on to
        // its old view and keep the log from being reused.
        release_reader(std::move(conn));
        return ok;
    }

    LimitsStore& limits() override { return *limits_; }

    void write(std::function<void(StoreTxn&)> work, std::function<void(bool)> done) override {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                // From here on the writer owns both functions, and `done` is called later on the
                // completion thread, so what they capture must live until then.
                pending_.push_back({std::move(work), std::move(done)});
                cv_.notify_one();
                return;
            }
        }
        // Refused after close() has begun. The call is made on the caller's thread with mutex_
        // released, so `done` may itself call write().
        done(false);
    }

    // Must not be called from a `done` callback, because the completion thread would then wait for
    // itself. A later call finds the writer joined and returns.
    void close() override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && !writer_.joinable()) return;
            stopping_ = true;
            cv_.notify_one();
            cv_checkpoint_.notify_all();
        }
        // The writer empties its queue before it ends, so accepted writes are still run. After the
        // join no further batch can reach done_.
        if (writer_.joinable()) writer_.join();
        {
            std::lock_guard lock(done_mutex_);
            done_stopping_ = true;
        }
        done_cv_.notify_one();
        // Told to stop only after the writer is gone; it works off the batches still waiting and
        // then ends.
        if (completer_.joinable()) completer_.join();
        if (checkpointer_.joinable()) checkpointer_.join();
        checkpoint_conn_.reset();
        std::lock_guard lock(readers_mutex_);
        readers_.clear();
        writer_conn_.reset();
    }

private:
    struct Pending {
        std::function<void(StoreTxn&)> work;
        std::function<void(bool)> done;
    };

    std::unique_ptr<Connection> acquire_reader() {
        {
            std::lock_guard lock(readers_mutex_);
            // The reader released last is used first. A new one is opened when none is idle, so
            // the pool grows to the largest number of reads that ran at once.
            if (!readers_.empty()) {
                auto c = std::move(readers_.back());
                readers_.pop_back();
                return c;
            }
        }
        std::string error;
        auto c = std::make_unique<Connection>(options_.path, false, options_.busy_timeout_ms, error);
        // A connection that failed to open is dropped here and does not enter the pool.
        return error.empty() ? std::move(c) : nullptr;
    }
    void release_reader(std::unique_ptr<Connection> c) {
        std::lock_guard lock(readers_mutex_);
        readers_.push_back(std::move(c));
    }

    void writer_loop() {
        for (;;) {
            std::vector<Pending> batch;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
                // Stops only with an empty queue, so writes accepted before close() are not lost.
                if (pending_.empty() && stopping_) return;
                // Writes that arrive during a commit gather here and share the next one: with
                // max_batch 64 and 100 waiting, batches of 64 and 36 follow. max_batch must be at
                // least 1, or nothing would leave the queue.
                while (!pending_.empty() && static_cast<int>(batch.size()) < options_.max_batch) {
                    batch.push_back(std::move(pending_.front()));
                    pending_.pop_front();
                }
            }
            run_batch(batch);
        }
    }

    // One transaction for the batch, one savepoint per write.
    void run_batch(std::vector<Pending>& batch) {
        std::vector<char> ok(batch.size(), 0);
        Connection& c = *writer_conn_;
        bool committed = false;
        try {
            // Takes the write lock at the start, so a busy file fails here before any work has
            // run.
            c.run_cached("BEGIN IMMEDIATE");
            SqliteTxn txn(c);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                // The savepoint confines a failure to its own write. If the second of three
                // throws, ok is 1, 0, 1 and the other two are still committed; should the commit
                // fail, all three get false.
                c.run_cached("SAVEPOINT w");
                try {
                    batch[i].work(txn);
                    c.run_cached("RELEASE w");
                    ok[i] = 1;
                } catch (const std::exception&) {
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is
                    // released as well, or the next one would nest inside it. If either fails, the
                    // outer catch gives up the whole batch.
                    c.run_cached("ROLLBACK TO w");
                    c.run_cached("RELEASE w");
                }
            }
            c.run_cached("COMMIT");
            committed = true;
        } catch (const std::exception&) {
            try {
                // SQLite may have rolled back by itself after a serious error, and this then
                // fails; that failure is ignored.
                c.exec("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
        // Replies are built on the completion thread, so the writer goes on to the next batch.
        std::vector<std::pair<std::function<void(bool)>, bool>> finished;
        finished.reserve(batch.size());
        // A write counts as done when its own work went through and the batch was committed, so
        // true means it is on disk.
        for (std::size_t i = 0; i < batch.size(); ++i) finished.emplace_back(std::move(batch[i].done), committed && ok[i]);
        {
            std::lock_guard lock(done_mutex_);
            done_.push_back(std::move(finished));
        }
        done_cv_.notify_one();
    }

    // Copies the WAL back into the database file now and then (PASSIVE: never
    // blocks the writer or readers), a little more often while the WAL is large.
    void checkpoint_loop() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Waits with the stop flag as its condition, so close() ends the pause early.
                cv_checkpoint_.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping_; });
                if (stopping_) break;
            }
            int log = 0, done = 0;
            sqlite3_wal_checkpoint_v2(checkpoint_conn_->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
        }
        // One more pass at the stop, since closing the connections does not fold the log in; the
        // next open then has less of it to read.
        int log = 0, done = 0;
        sqlite3_wal_checkpoint_v2(checkpoint_conn_->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
    }

    void completion_loop() {
        for (;;) {
            std::vector<std::pair<std::function<void(bool)>, bool>> batch;
            {
                std::unique_lock lock(done_mutex_);
                done_cv_.wait(lock, [&] { return done_stopping_ || !done_.empty(); });
                // Reached with an empty queue just when stopping; batches still waiting are
                // answered first.
                if (done_.empty()) return;
                batch = std::move(done_.front());
                done_.pop_front();
            }
            // Runs without the lock, so a slow callback does not keep the writer from handing over
            // its next batch. Callbacks run one after another, in the order of their writes.
            for (auto& [done, ok] : batch) done(ok);
        }
    }

    // "x/padlark-backend.sqlite" keeps its limits in "x/padlark-backend-limits.sqlite".
    static std::string limits_path(const std::string& path) {
        const auto dot = path.rfind('.');
        const auto slash = path.find_last_of("/\\");
        // A dot counts as the start of an extension only after the last slash. "a.d/store"
        // therefore becomes "a.d/store-limits.sqlite", not "a-limits.sqlite".
        const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        return (has_extension ? path.substr(0, dot) : path) + "-limits.sqlite";
    }

    SqliteStoreOptions options_;
    std::unique_ptr<LimitsStore> limits_;
    std::unique_ptr<Connection> writer_conn_;
    std::thread writer_;
    std::thread completer_;
    std::thread checkpointer_;
    // Kept apart from cv_ though both go with mutex_: write() wakes a single waiter, and that has
    // to be the writer.
    std::condition_variable cv_checkpoint_;
    std::unique_ptr<Connection> checkpoint_conn_;
    std::mutex done_mutex_;
    std::condition_variable done_cv_;
    std::deque<std::vector<std::pair<std::function<void(bool)>, bool>>> done_;
    bool done_stopping_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    bool stopping_ = false;
    std::mutex readers_mutex_;
    // Idle readers only; one in use is owned by the read() that took it.
    std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace

// Returns null with the reason in `error`. The partly opened store is then destroyed, and its
// close() releases the connections made so far.
std::unique_ptr<Store> open_sqlite_store(const SqliteStoreOptions& options, std::string& error) {
    auto store = std::make_unique<SqliteStore>(options);
    if (!store->open(error)) return nullptr;
    return store;
}

}  // namespace backend
