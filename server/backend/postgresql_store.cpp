#include "server/backend/postgresql_store.h"

#include "server/backend/postgresql_limits.h"
#include "server/backend/postgresql_send_listener.h"
#include "server/backend/postgresql_session.h"
#include "server/backend/written_documents.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <spdlog/spdlog.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace backend {
namespace {

// Names of users and e-mail addresses compare without regard to ASCII letter
// case (as the SQLite store's NOCASE does), whatever the server's locale: the
// folded form is kept beside the name as written.
std::string fold(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every table, created once under a transaction lock so that processes starting
// together do not race. Texts a find compares can be long, so the find index
// holds a digest of the value and the query compares the value itself too.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
  name_fold TEXT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE, email TEXT NOT NULL,
  email_fold TEXT NOT NULL, password_hash TEXT NOT NULL, social_id TEXT NOT NULL, created_at BIGINT NOT NULL,
  session_generation BIGINT NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS users_email ON users(email_fold);
CREATE INDEX IF NOT EXISTS users_social ON users(social_id);
CREATE TABLE IF NOT EXISTS reset_tokens(
  token_hash TEXT PRIMARY KEY, username TEXT NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS reset_tokens_user ON reset_tokens(username);
CREATE TABLE IF NOT EXISTS documents(
  id BIGSERIAL PRIMARY KEY, db TEXT NOT NULL, coll TEXT NOT NULL, body TEXT NOT NULL,
  version BIGINT NOT NULL DEFAULT 0);
ALTER TABLE documents ADD COLUMN IF NOT EXISTS version BIGINT NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS doc_keys(
  doc_id BIGINT NOT NULL, db TEXT NOT NULL, coll TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY(doc_id, key));
CREATE INDEX IF NOT EXISTS doc_keys_find ON doc_keys(db, coll, key, md5(value), doc_id);
CREATE TABLE IF NOT EXISTS scores(
  id BIGSERIAL PRIMARY KEY, game TEXT NOT NULL, username TEXT NOT NULL, value DOUBLE PRECISION NOT NULL,
  time BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS scores_user ON scores(game, username, id);
CREATE INDEX IF NOT EXISTS scores_time ON scores(game, time);
CREATE TABLE IF NOT EXISTS buddy_requests(
  from_user TEXT NOT NULL, to_user TEXT NOT NULL, message TEXT NOT NULL, time BIGINT NOT NULL,
  PRIMARY KEY(from_user, to_user));
CREATE TABLE IF NOT EXISTS buddies(a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY(a, b));
CREATE TABLE IF NOT EXISTS buddy_groups(owner TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS group_members(
  owner TEXT NOT NULL, name TEXT NOT NULL, member TEXT NOT NULL, PRIMARY KEY(owner, name, member));
CREATE INDEX IF NOT EXISTS group_members_member ON group_members(member);
CREATE TABLE IF NOT EXISTS queues(
  name TEXT PRIMARY KEY, description TEXT NOT NULL, owner TEXT NOT NULL, reader TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS messages(
  id BIGSERIAL PRIMARY KEY, queue TEXT NOT NULL, sender TEXT NOT NULL, payload TEXT NOT NULL,
  sent_at BIGINT NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS messages_queue ON messages(queue, id);
CREATE INDEX IF NOT EXISTS messages_sender ON messages(queue, sender);
CREATE TABLE IF NOT EXISTS timers(name TEXT PRIMARY KEY, seconds BIGINT NOT NULL, owner TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS timer_runs(
  name TEXT NOT NULL, username TEXT NOT NULL, start_time BIGINT NOT NULL, end_time BIGINT NOT NULL,
  PRIMARY KEY(name, username));
CREATE TABLE IF NOT EXISTS devices(token TEXT PRIMARY KEY, username TEXT NOT NULL, type TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS devices_user ON devices(username);
CREATE TABLE IF NOT EXISTS pushes(
  id BIGSERIAL PRIMARY KEY, token TEXT NOT NULL, text TEXT NOT NULL, sent_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS pushes_token ON pushes(token, id);
)SQL";

// Any number; the lock that serialises schema creation across processes.
constexpr long kSchemaLock = 7301452;

// Prepared on every connection. Orders use the "C" collation so that lists come
// out in byte order, as with the SQLite store, whatever the database's locale.
const pg::Statement kStatements[] = {
    pg::kNameLock,
    {"find_user_by_key",
     "SELECT name, email, password_hash, social_id, created_at, name_key, session_generation FROM users "
     "WHERE name_key = $1"},
    {"email_in_use", "SELECT 1 FROM users WHERE email_fold = $1 LIMIT 1"},
    {"find_user_by_social",
     "SELECT name, email, password_hash, social_id, created_at, name_key, session_generation FROM users "
     "WHERE social_id = $1 LIMIT 1"},
    {"insert_user",
     "INSERT INTO users(name_fold, name, name_key, email, email_fold, password_hash, social_id, created_at, "
     "session_generation) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)"},
    {"set_password", "UPDATE users SET password_hash = $2 WHERE name_fold = $1"},
    {"raise_generation",
     "UPDATE users SET session_generation = session_generation + 1 WHERE name_fold = $1 RETURNING session_generation"},

    {"drop_reset_tokens_of", "DELETE FROM reset_tokens WHERE username = $1"},
    {"insert_reset_token", "INSERT INTO reset_tokens(token_hash, username, expires_at) VALUES($1,$2,$3)"},
    {"peek_reset_token", "SELECT username FROM reset_tokens WHERE token_hash = $1 AND expires_at > $2"},
    {"take_reset_token", "DELETE FROM reset_tokens WHERE token_hash = $1 RETURNING username, expires_at"},

    // The document and its index entries in one statement; $4 is a JSON object
    // of each key's index value (null: not indexed).
    {"insert_document",
     "WITH d AS (INSERT INTO documents(db, coll, body) VALUES($1,$2,$3) RETURNING id), "
     "k AS (INSERT INTO doc_keys(doc_id, db, coll, key, value) "
     "  SELECT d.id, $1, $2, kv.key, kv.value FROM d, json_each_text($4::json) kv WHERE kv.value IS NOT NULL) "
     "SELECT id FROM d"},
    {"find_documents",
     "SELECT d.id, d.body FROM doc_keys k JOIN documents d ON d.id = k.doc_id "
     "WHERE k.db = $1 AND k.coll = $2 AND k.key = $3 AND md5(k.value) = md5($4) AND k.value = $4 "
     "ORDER BY k.doc_id LIMIT $5"},
    {"get_document", "SELECT body FROM documents WHERE id = $1 AND db = $2 AND coll = $3"},
    {"get_document_locked", "SELECT body FROM documents WHERE id = $1 AND db = $2 AND coll = $3 FOR UPDATE"},
    {"update_document", "UPDATE documents SET body = $2, version = version + 1 WHERE id = $1"},
    // Documents with their versions; $1 is a JSON array of {n, id, db, coll},
    // $2 the array of their ids (which lets the plan use the primary key), and
    // each row found comes back with its n.
    {"get_documents_version",
     "SELECT j.n, d.body, d.version FROM json_to_recordset($1::json) AS j(n INT, id BIGINT, db TEXT, coll TEXT) "
     "JOIN documents d ON d.id = j.id AND d.db = j.db AND d.coll = j.coll WHERE d.id = ANY($2::BIGINT[])"},
    // Changes of documents as one statement, committed on its own; $1 is a JSON
    // array of {n, id, version, body, keys}, $2 the array of their ids. A body is
    // replaced only when its version is still the one given, and with it the
    // index entries of its changed keys (keys as for insert_document). Returns
    // a row for each change whose document still exists: its n, whether it was
    // written, and for one that lost a race to another write the document's body
    // and version as they are now (so it can be changed again without a read).
    // The rows are locked in the order of their ids, so two such statements
    // never deadlock.
    {"change_documents",
     "WITH j AS (SELECT * FROM json_to_recordset($1::json) AS j(n INT, id BIGINT, version BIGINT, body TEXT, keys JSON)), "
     "l AS (SELECT id, body, version FROM documents WHERE id = ANY($2::BIGINT[]) ORDER BY id FOR UPDATE), "
     "u AS (UPDATE documents d SET body = j.body, version = d.version + 1 FROM j "
     "  WHERE d.id = ANY(ARRAY(SELECT id FROM l)) AND d.id = j.id AND d.version = j.version "
     "  RETURNING j.n, d.id, d.db, d.coll, j.keys), "
     "kv AS (SELECT u.id, u.db, u.coll, e.key, e.value FROM u, json_each_text(u.keys) e), "
     "up AS (INSERT INTO doc_keys(doc_id, db, coll, key, value) "
     "  SELECT id, db, coll, key, value FROM kv WHERE value IS NOT NULL "
     "  ON CONFLICT(doc_id, key) DO UPDATE SET value = excluded.value), "
     "dr AS (DELETE FROM doc_keys k WHERE k.doc_id = ANY(ARRAY(SELECT id FROM kv WHERE value IS NULL)) "
     "  AND (k.doc_id, k.key) IN (SELECT id, key FROM kv WHERE value IS NULL)) "
     "SELECT j.n, u.n IS NOT NULL, CASE WHEN u.n IS NULL THEN l.body END, l.version "
     "FROM j JOIN l ON l.id = j.id LEFT JOIN u ON u.n = j.n"},
    {"drop_doc_key", "DELETE FROM doc_keys WHERE doc_id = $1 AND key = $2"},
    {"upsert_doc_key",
     "INSERT INTO doc_keys(doc_id, db, coll, key, value) SELECT id, db, coll, $2, $3 FROM documents WHERE id = $1 "
     "ON CONFLICT(doc_id, key) DO UPDATE SET value = excluded.value"},

    {"insert_score", "INSERT INTO scores(game, username, value, time) VALUES($1,$2,$3,$4) RETURNING id"},
    {"last_score",
     "SELECT id, username, value, time FROM scores WHERE game = $1 AND username = $2 ORDER BY id DESC LIMIT 1"},
    {"top_by_date",
     "SELECT id, username, value, time FROM ("
     "  SELECT DISTINCT ON (username) id, username, value, time FROM scores"
     "  WHERE game = $1 AND time >= $2 AND time <= $3 ORDER BY username, value DESC, id) best "
     "ORDER BY value DESC, username COLLATE \"C\" LIMIT $4"},
    {"best_of_user",
     "SELECT id, username, value, time FROM scores WHERE game = $1 AND username = $2 ORDER BY value DESC, id LIMIT 1"},

    {"upsert_buddy_request",
     "INSERT INTO buddy_requests(from_user, to_user, message, time) VALUES($1,$2,$3,$4) "
     "ON CONFLICT(from_user, to_user) DO UPDATE SET message = excluded.message, time = excluded.time"},
    {"take_buddy_request", "DELETE FROM buddy_requests WHERE from_user = $1 AND to_user = $2"},
    {"are_buddies", "SELECT 1 FROM buddies WHERE a = $1 AND b = $2"},
    {"insert_buddy", "INSERT INTO buddies(a, b) VALUES($1,$2) ON CONFLICT DO NOTHING"},
    {"group_exists", "SELECT 1 FROM buddy_groups WHERE owner = $1 AND name = $2"},
    {"insert_group", "INSERT INTO buddy_groups(owner, name) VALUES($1,$2) ON CONFLICT DO NOTHING"},
    {"add_group_member",
     "INSERT INTO group_members(owner, name, member) VALUES($1,$2,$3) ON CONFLICT DO NOTHING"},
    {"group_members",
     "SELECT member FROM group_members WHERE owner = $1 AND name = $2 ORDER BY member COLLATE \"C\""},
    {"groups_of",
     "SELECT owner, name, member FROM ("
     "  SELECT owner, name, owner AS member FROM buddy_groups WHERE owner = $1 "
     "  UNION SELECT owner, name, member FROM group_members WHERE member = $1) g "
     "ORDER BY owner COLLATE \"C\", name COLLATE \"C\", member COLLATE \"C\""},

    {"find_queue", "SELECT name, description, owner, reader FROM queues WHERE name = $1"},
    {"insert_queue", "INSERT INTO queues(name, description, owner, reader) VALUES($1,$2,$3,$4)"},
    {"update_queue", "UPDATE queues SET owner = $2, reader = $3 WHERE name = $1"},
    {"count_live_messages", "SELECT COUNT(*) FROM messages WHERE queue = $1 AND expires_at > $2"},
    {"count_live_messages_from",
     "SELECT COUNT(*) FROM messages WHERE queue = $1 AND sender = $2 AND expires_at > $3"},
    {"insert_message",
     "INSERT INTO messages(queue, sender, payload, sent_at, expires_at) VALUES($1,$2,$3,$4,$5) RETURNING id"},
    {"notify_sent", "SELECT pg_notify($1, $2)"},
    {"drop_expired_messages", "DELETE FROM messages WHERE queue = $1 AND expires_at <= $2"},
    {"take_messages",
     "DELETE FROM messages WHERE id IN ("
     "  SELECT id FROM messages WHERE queue = $1 ORDER BY id LIMIT $2 FOR UPDATE SKIP LOCKED) "
     "RETURNING id, sender, payload, sent_at, expires_at"},

    {"find_timer", "SELECT name, seconds, owner FROM timers WHERE name = $1"},
    {"upsert_timer",
     "INSERT INTO timers(name, seconds, owner) VALUES($1,$2,$3) "
     "ON CONFLICT(name) DO UPDATE SET seconds = excluded.seconds, owner = excluded.owner"},
    {"find_timer_run", "SELECT start_time, end_time FROM timer_runs WHERE name = $1 AND username = $2"},
    {"upsert_timer_run",
     "INSERT INTO timer_runs(name, username, start_time, end_time) VALUES($1,$2,$3,$4) "
     "ON CONFLICT(name, username) DO UPDATE SET start_time = excluded.start_time, end_time = excluded.end_time"},

    {"upsert_device",
     "INSERT INTO devices(token, username, type) VALUES($1,$2,$3) "
     "ON CONFLICT(token) DO UPDATE SET username = excluded.username, type = excluded.type"},
    {"find_device", "SELECT username, token, type FROM devices WHERE token = $1"},
    {"devices_of", "SELECT username, token, type FROM devices WHERE username = $1 ORDER BY token COLLATE \"C\""},
    {"insert_push", "INSERT INTO pushes(token, text, sent_at) VALUES($1,$2,$3)"},
    {"take_pushes",
     "DELETE FROM pushes WHERE id IN ("
     "  SELECT id FROM pushes WHERE token = $1 ORDER BY id LIMIT $2 FOR UPDATE SKIP LOCKED) "
     "RETURNING id, text, sent_at"},
};

// Store faults carry the server's message; a connection string never appears in them.
[[noreturn]] void rethrow_as_store_error(const std::exception& e) { throw StoreError(e.what()); }

std::unique_ptr<pqxx::connection> connect(const PostgresqlStoreOptions& o) { return pg::connect(o, kStatements); }

// Index entries as one JSON object: each key's value, or null for a key that
// leaves the index.
nlohmann::json index_entries(const StoreTxn::KeyValues& keys) {
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [k, v] : keys) entries[k] = v.empty() ? nlohmann::json(nullptr) : nlohmann::json(v);
    return entries;
}

UserRow user_row(const pqxx::row& r) {
    return UserRow{r[0].as<std::string>(),  r[1].as<std::string>(), r[2].as<std::string>(),
                   r[3].as<std::string>(),  r[4].as<std::int64_t>(), r[5].as<std::string>(),
                   r[6].as<std::int64_t>()};
}

ScoreRow score_row(const pqxx::row& r) {
    return ScoreRow{r[0].as<std::int64_t>(), r[1].as<std::string>(), r[2].as<double>(), r[3].as<std::int64_t>()};
}

// One transaction's view. In a write transaction, reads that precede a write
// take the locks described in postgresql_store.h.
class PgTxn final : public StoreTxn {
public:
    // `send_channel` and `tag`: where a send is announced to the other processes, and as whose.
    PgTxn(pqxx::transaction_base& t, bool writing, const std::string* send_channel = nullptr,
          const std::string* tag = nullptr)
        : t_(t), writing_(writing), send_channel_(send_channel), tag_(tag) {}

    std::optional<UserRow> find_user_by_key(const std::string& name_key) override {
        lock("user:" + name_key);
        const auto r = run("find_user_by_key", name_key);
        if (r.empty()) return std::nullopt;
        return user_row(r[0]);
    }
    bool email_in_use(const std::string& email) override {
        lock("email:" + fold(email));
        return !run("email_in_use", fold(email)).empty();
    }
    std::optional<UserRow> find_user_by_social_id(const std::string& social_id) override {
        lock("social:" + social_id);
        const auto r = run("find_user_by_social", social_id);
        if (r.empty()) return std::nullopt;
        return user_row(r[0]);
    }
    void insert_user(const UserRow& u) override {
        run("insert_user", fold(u.name), u.name, u.name_key, u.email, fold(u.email), u.password_hash, u.social_id,
            u.created_at, u.session_generation);
    }
    void set_password_hash(const std::string& name, const std::string& hash) override {
        run("set_password", fold(name), hash);
    }
    std::int64_t raise_session_generation(const std::string& name) override {
        const auto r = run("raise_generation", fold(name));
        return r.empty() ? 0 : r[0][0].as<std::int64_t>();
    }

    void insert_reset_token(const std::string& token_hash, const std::string& user, std::int64_t expires_at) override {
        run("drop_reset_tokens_of", user);
        run("insert_reset_token", token_hash, user, expires_at);
    }
    std::optional<std::string> peek_reset_token(const std::string& token_hash, std::int64_t now) override {
        const auto r = run("peek_reset_token", token_hash, now);
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::string>();
    }
    std::optional<std::string> take_reset_token(const std::string& token_hash, std::int64_t now) override {
        // Deleted and returned in one statement: of two takers, the second finds nothing.
        const auto r = run("take_reset_token", token_hash);
        if (r.empty() || r[0][1].as<std::int64_t>() <= now) return std::nullopt;
        return r[0][0].as<std::string>();
    }

    std::int64_t insert_document(const std::string& database, const std::string& collection, const std::string& body,
                                 const KeyValues& keys) override {
        return run("insert_document", database, collection, body, index_entries(keys).dump())[0][0].as<std::int64_t>();
    }
    std::vector<DocumentRow> find_documents(const std::string& database, const std::string& collection,
                                            const std::string& key, const std::string& value_json,
                                            int limit) override {
        std::vector<DocumentRow> out;
        for (const auto& r : run("find_documents", database, collection, key, value_json, limit))
            out.push_back({r[0].as<std::int64_t>(), r[1].as<std::string>()});
        return out;
    }
    std::optional<std::string> get_document(const std::string& database, const std::string& collection,
                                            std::int64_t id) override {
        // A write reads a document to change it: the row stays locked until the commit.
        const auto r = run(writing_ ? "get_document_locked" : "get_document", id, database, collection);
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::string>();
    }
    void update_document(std::int64_t id, const std::string& body, const KeyValues& changed) override {
        run("update_document", id, body);
        for (const auto& [k, v] : changed) {
            if (v.empty()) run("drop_doc_key", id, k);
            else run("upsert_doc_key", id, k, v);
        }
    }

    std::int64_t insert_score(const std::string& game, const std::string& user, double value,
                              std::int64_t time_ms) override {
        return run("insert_score", game, user, value, time_ms)[0][0].as<std::int64_t>();
    }
    std::optional<ScoreRow> last_score(const std::string& game, const std::string& user) override {
        const auto r = run("last_score", game, user);
        if (r.empty()) return std::nullopt;
        return score_row(r[0]);
    }
    std::vector<ScoreRow> top_by_date(const std::string& game, std::int64_t start_ms, std::int64_t end_ms,
                                      int max) override {
        std::vector<ScoreRow> out;
        for (const auto& r : run("top_by_date", game, start_ms, end_ms, max)) out.push_back(score_row(r));
        return out;
    }
    std::vector<ScoreRow> best_of_users(const std::string& game, const std::vector<std::string>& users) override {
        std::vector<ScoreRow> out;
        for (const auto& u : users) {
            const auto r = run("best_of_user", game, u);
            if (!r.empty()) out.push_back(score_row(r[0]));
        }
        std::stable_sort(out.begin(), out.end(), [](const ScoreRow& a, const ScoreRow& b) { return a.value > b.value; });
        return out;
    }

    void upsert_buddy_request(const std::string& from, const std::string& to, const std::string& message,
                              std::int64_t time) override {
        run("upsert_buddy_request", from, to, message, time);
    }
    bool take_buddy_request(const std::string& from, const std::string& to) override {
        return run("take_buddy_request", from, to).affected_rows() > 0;
    }
    bool are_buddies(const std::string& a, const std::string& b) override { return !run("are_buddies", a, b).empty(); }
    void insert_buddies(const std::string& a, const std::string& b) override {
        run("insert_buddy", a, b);
        run("insert_buddy", b, a);
    }
    bool group_exists(const std::string& owner, const std::string& group) override {
        lock("group:" + owner + "\n" + group);
        return !run("group_exists", owner, group).empty();
    }
    void insert_group(const std::string& owner, const std::string& group) override { run("insert_group", owner, group); }
    void add_group_member(const std::string& owner, const std::string& group, const std::string& member) override {
        run("add_group_member", owner, group, member);
    }
    std::vector<std::string> group_members(const std::string& owner, const std::string& group) override {
        std::vector<std::string> out;
        for (const auto& r : run("group_members", owner, group)) out.push_back(r[0].as<std::string>());
        return out;
    }
    std::vector<GroupRow> groups_of(const std::string& user) override {
        std::vector<GroupRow> out;
        for (const auto& r : run("groups_of", user))
            out.push_back({r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>()});
        return out;
    }

    std::optional<QueueRow> find_queue(const std::string& name) override {
        // Sends count the queue's messages before adding one, and a create checks
        // the name is free: both hold the queue's lock until they commit.
        lock("queue:" + name);
        const auto r = run("find_queue", name);
        if (r.empty()) return std::nullopt;
        return QueueRow{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                        r[0][3].as<std::string>()};
    }
    void insert_queue(const QueueRow& q) override { run("insert_queue", q.name, q.description, q.owner, q.reader); }
    void update_queue(const std::string& name, const std::string& owner, const std::string& reader) override {
        run("update_queue", name, owner, reader);
    }
    int count_live_messages(const std::string& queue, std::int64_t now_ms) override {
        return run("count_live_messages", queue, now_ms)[0][0].as<int>();
    }
    int count_live_messages_from(const std::string& queue, const std::string& sender, std::int64_t now_ms) override {
        return run("count_live_messages_from", queue, sender, now_ms)[0][0].as<int>();
    }
    std::int64_t insert_message(const std::string& queue, const MessageRow& m) override {
        const auto id = run("insert_message", queue, m.sender, m.payload, m.sent_at, m.expires_at)[0][0].as<std::int64_t>();
        // Delivered to the listening processes when this transaction commits.
        if (send_channel_ && tag_) run("notify_sent", *send_channel_, *tag_ + "\n" + queue);
        return id;
    }
    std::vector<MessageRow> take_messages(const std::string& queue, std::int64_t now_ms, int limit) override {
        run("drop_expired_messages", queue, now_ms);
        std::vector<MessageRow> out;
        for (const auto& r : run("take_messages", queue, limit))
            out.push_back({r[0].as<std::int64_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                           r[3].as<std::int64_t>(), r[4].as<std::int64_t>()});
        std::sort(out.begin(), out.end(), [](const MessageRow& a, const MessageRow& b) { return a.id < b.id; });
        return out;
    }

    std::optional<TimerRow> find_timer(const std::string& name) override {
        const auto r = run("find_timer", name);
        if (r.empty()) return std::nullopt;
        return TimerRow{r[0][0].as<std::string>(), r[0][1].as<std::int64_t>(), r[0][2].as<std::string>()};
    }
    void upsert_timer(const TimerRow& t) override { run("upsert_timer", t.name, t.seconds, t.owner); }
    std::optional<TimerRunRow> find_timer_run(const std::string& name, const std::string& user) override {
        const auto r = run("find_timer_run", name, user);
        if (r.empty()) return std::nullopt;
        return TimerRunRow{r[0][0].as<std::int64_t>(), r[0][1].as<std::int64_t>()};
    }
    void upsert_timer_run(const std::string& name, const std::string& user, const TimerRunRow& run_row) override {
        run("upsert_timer_run", name, user, run_row.start_time, run_row.end_time);
    }

    void upsert_device(const DeviceRow& d) override { run("upsert_device", d.token, d.user, d.type); }
    std::optional<DeviceRow> find_device(const std::string& token) override {
        const auto r = run("find_device", token);
        if (r.empty()) return std::nullopt;
        return DeviceRow{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>()};
    }
    std::vector<DeviceRow> devices_of(const std::string& user) override {
        std::vector<DeviceRow> out;
        for (const auto& r : run("devices_of", user))
            out.push_back({r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>()});
        return out;
    }
    void insert_push(const std::string& token, const std::string& text, std::int64_t sent_at_ms) override {
        run("insert_push", token, text, sent_at_ms);
    }
    std::vector<MessageRow> take_pushes(const std::string& token, int limit) override {
        std::vector<MessageRow> out;
        for (const auto& r : run("take_pushes", token, limit))
            out.push_back({r[0].as<std::int64_t>(), std::string(), r[1].as<std::string>(), r[2].as<std::int64_t>(), 0});
        std::sort(out.begin(), out.end(), [](const MessageRow& a, const MessageRow& b) { return a.id < b.id; });
        return out;
    }

private:
    template <class... Args>
    pqxx::result run(const char* statement, Args&&... args) {
        try {
            return t_.exec_prepared(statement, std::forward<Args>(args)...);
        } catch (const pqxx::broken_connection&) {
            throw;  // the caller drops the connection
        } catch (const StoreError&) {
            throw;
        } catch (const std::exception& e) {
            rethrow_as_store_error(e);
        }
    }
    // A transaction lock on a name, held until commit or rollback (writes only).
    void lock(const std::string& key) {
        if (writing_) run("lock", key);
    }

    pqxx::transaction_base& t_;
    bool writing_;
    const std::string* send_channel_;
    const std::string* tag_;
};

// A tag of this store among the processes on one database.
std::string random_tag() {
    std::random_device device;
    std::mt19937_64 bits((static_cast<std::uint64_t>(device()) << 32) ^ device());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits()));
    return hex;
}

class PostgresqlStore final : public Store {
public:
    explicit PostgresqlStore(PostgresqlStoreOptions options)
        : options_(std::move(options)), send_channel_(send_channel(options_.schema)), tag_(random_tag()) {}
    ~PostgresqlStore() override { close(); }

    bool open(std::string& error) {
        try {
            pg::create_tables(options_, kSchemaLock, kSchema);
        } catch (const std::exception& e) {
            error = "PostgreSQL: " + pg::message_of(e);
            return false;
        }
        limits_ = open_postgresql_limits(options_, error);
        if (!limits_) return false;
        const int writers = std::max(1, options_.writers);
        for (int i = 0; i < writers; ++i) writers_.emplace_back([this] { writer_loop(); });
        const int change_writers = std::max(1, options_.change_writers);
        for (int i = 0; i < change_writers; ++i) writers_.emplace_back([this] { change_writer_loop(); });
        return true;
    }

    bool read(const std::function<void(StoreTxn&)>& work) override {
        std::unique_ptr<pqxx::connection> conn;
        try {
            conn = acquire_reader();
            if (!conn) return false;
            {
                // Under READ COMMITTED each statement of a transaction sees what
                // was committed before it began, exactly as a statement run on
                // its own does: a read needs no BEGIN and COMMIT round trips. Its
                // connection refuses writes (default_transaction_read_only).
                pqxx::nontransaction r(*conn);
                PgTxn txn(r, false);
                work(txn);
            }
            release_reader(std::move(conn));
            return true;
        } catch (const pqxx::broken_connection& e) {
            note_fault("a read lost its connection", e);
            drop_reader();
        } catch (const std::exception& e) {
            note_fault("a read failed", e);
            release_reader(std::move(conn));
        }
        return false;
    }

    LimitsStore& limits() override { return *limits_; }

    void watch_sends(std::function<void(const std::string& queue)> sent) override {
        std::lock_guard lock(mutex_);
        if (!closed_) listener_ = std::make_unique<SendListener>(options_, send_channel_, tag_, std::move(sent));
    }

    void write(std::function<void(StoreTxn&)> work, std::function<void(bool committed)> done) override {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                queue_.push_back({std::move(work), std::move(done)});
                cv_.notify_one();
                return;
            }
        }
        done(false);
    }

    void change_document(const std::string& database, const std::string& collection, std::int64_t id,
                         DocumentChanger change, std::function<void(bool committed)> done) override {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                changes_.push_back({database, collection, id, std::move(change), std::move(done)});
                changes_cv_.notify_one();
                return;
            }
        }
        done(false);
    }

    void close() override {
        std::unique_ptr<SendListener> listener;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            listener = std::move(listener_);
            cv_.notify_all();
            changes_cv_.notify_all();
        }
        listener.reset();
        for (auto& t : writers_) t.join();
        writers_.clear();
        std::lock_guard lock(readers_mutex_);
        idle_readers_.clear();
    }

private:
    struct Job {
        std::function<void(StoreTxn&)> work;
        std::function<void(bool)> done;
    };
    struct ChangeJob {
        std::string database, collection;
        std::int64_t id = 0;
        DocumentChanger change;
        std::function<void(bool)> done;
    };

    // Document changes waiting at once are written together, at most this many.
    static constexpr std::size_t kMaxRound = 64;
    // Memory for the bodies of documents changed last (a few thousand players' records).
    static constexpr std::size_t kWrittenDocumentsBytes = 16u << 20;

    // The changes waiting, one per document (a later change of a document
    // already taken waits for the next round). Called under mutex_.
    std::vector<ChangeJob> take_changes() {
        std::vector<ChangeJob> jobs;
        std::vector<std::int64_t> ids;
        for (auto it = changes_.begin(); it != changes_.end() && jobs.size() < kMaxRound;) {
            if (std::find(ids.begin(), ids.end(), it->id) == ids.end()) {
                ids.push_back(it->id);
                jobs.push_back(std::move(*it));
                it = changes_.erase(it);
            } else {
                ++it;
            }
        }
        return jobs;
    }

    // Changes of documents (each a different one) in two round trips and no
    // transaction: the bodies read with their versions in one statement, the
    // changes computed here, and one statement, committed on its own, that
    // writes each body and its index entries only if its version is unchanged.
    // Documents this process changed last are not read first: their changes
    // are computed from the bodies written then. A change that lost a race with
    // another write is computed again from the body the write statement found;
    // after a few such races (one document under heavy contention) it queues
    // for the document's row lock in a transaction instead, which always gets
    // through. Marks in `done` each change that is durable or had nothing to write.
    void change_documents_on(pqxx::connection& conn, std::vector<ChangeJob>& jobs, std::vector<char>& done) {
        constexpr int kOptimisticTries = 3;
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (!done[i]) pending.push_back(i);
        // The body and version each change is computed from, when known without a read.
        std::vector<std::optional<std::pair<std::string, std::int64_t>>> known(jobs.size());
        // When this process remembers every document of the round, the round
        // starts with its write; when a read is needed anyway, it reads them all
        // (a stale body would cost the whole round another statement).
        std::vector<char> remembered(jobs.size(), 0);  // known only from this process's memory
        for (const auto i : pending) {
            auto kept = written_.find(jobs[i].id, jobs[i].database, jobs[i].collection);
            if (!kept) {
                std::fill(known.begin(), known.end(), std::nullopt);
                std::fill(remembered.begin(), remembered.end(), 0);
                break;
            }
            known[i] = std::make_pair(std::move(kept->text), kept->version);
            remembered[i] = 1;
        }
        for (int attempt = 0; attempt < kOptimisticTries && !pending.empty(); ++attempt) {
            nlohmann::json wanted = nlohmann::json::array();
            std::string ids;
            for (const auto i : pending) {
                if (known[i]) continue;
                const auto& d = jobs[i];
                wanted.push_back({{"n", i}, {"id", d.id}, {"db", d.database}, {"coll", d.collection}});
                ids += (ids.empty() ? "{" : ",") + std::to_string(d.id);
            }
            pqxx::nontransaction n(conn);
            if (!wanted.empty())
                for (const auto& r : n.exec_prepared("get_documents_version", wanted.dump(), ids + "}"))
                    known.at(r[0].as<std::size_t>()) = std::make_pair(r[1].as<std::string>(), r[2].as<std::int64_t>());
            nlohmann::json changes = nlohmann::json::array();
            std::string changed_ids;
            std::vector<std::string> bodies(jobs.size());
            std::vector<char> tried(jobs.size(), 0);  // sent in this round's write
            for (const auto i : pending) {
                const auto& d = jobs[i];
                auto change = d.change(known[i] ? std::optional<std::string>(known[i]->first) : std::nullopt);
                if (!change) {
                    // A refusal must rest on the document as kept, not as remembered.
                    if (remembered[i]) {
                        written_.forget(d.id);
                        known[i].reset();
                        remembered[i] = 0;
                    } else {
                        done[i] = 1;
                    }
                    continue;
                }
                changes.push_back({{"n", i}, {"id", d.id}, {"version", known[i]->second}, {"body", change->body},
                                   {"keys", index_entries(change->changed)}});
                changed_ids += (changed_ids.empty() ? "{" : ",") + std::to_string(d.id);
                bodies[i] = std::move(change->body);
                tried[i] = 1;
            }
            std::vector<char> seen(jobs.size(), 0);
            if (!changes.empty())
                for (const auto& r : n.exec_prepared("change_documents", changes.dump(), changed_ids + "}")) {
                    const auto i = r[0].as<std::size_t>();
                    const auto& d = jobs.at(i);
                    seen[i] = 1;
                    if (remembered[i]) written_.tried(r[1].as<bool>());
                    remembered[i] = 0;
                    if (r[1].as<bool>()) {
                        done[i] = 1;
                        written_.remember(d.id, {d.database, d.collection, std::move(bodies[i]), known[i]->second + 1});
                    } else {
                        known[i] = std::make_pair(r[2].as<std::string>(), r[3].as<std::int64_t>());
                    }
                }
            for (const auto i : pending)
                if (tried[i] && !seen[i]) {  // gone meanwhile: a read will tell
                    if (remembered[i]) written_.tried(false);
                    remembered[i] = 0;
                    known[i].reset();
                }
            for (const auto i : pending)
                if (!done[i]) written_.forget(jobs[i].id);
            std::erase_if(pending, [&](std::size_t i) { return done[i] != 0; });
        }
        for (const auto i : pending) {
            const auto& d = jobs[i];
            pqxx::work w(conn);
            PgTxn txn(w, true);
            if (auto change = d.change(txn.get_document(d.database, d.collection, d.id)))
                txn.update_document(d.id, change->body, change->changed);
            w.commit();
            done[i] = 1;
        }
    }

    // One writer: its own connection, one transaction per write, each done
    // after its commit.
    void writer_loop() {
        std::unique_ptr<pqxx::connection> conn;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) return;  // closed and drained
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            const bool committed = Written::yes == run_write(conn, [&] {
                pqxx::work w(*conn);
                PgTxn txn(w, true, &send_channel_, &tag_);
                job.work(txn);
                w.commit();
            });
            job.done(committed);
        }
    }

    // One writer of document changes: its own connection, every change waiting
    // written in one round, each done after the round's commit. A few such
    // writers keep the server's commits few and full; many would each take one
    // or two changes and pay a round's cost for them.
    void change_writer_loop() {
        std::unique_ptr<pqxx::connection> conn;
        for (;;) {
            std::vector<ChangeJob> jobs;
            {
                std::unique_lock lock(mutex_);
                changes_cv_.wait(lock, [&] { return closed_ || !changes_.empty(); });
                if (changes_.empty()) return;  // closed and drained
                jobs = take_changes();
                if (!changes_.empty()) changes_cv_.notify_one();  // a change of a document already taken
            }
            std::vector<char> done(jobs.size(), 0);
            // Should the server refuse the round, each change is tried alone, so
            // a change it refuses fails only its own call. (When the connection
            // was lost, what the round wrote is unknown: nothing is tried again.)
            if (run_write(conn, [&] { change_documents_on(*conn, jobs, done); }) == Written::refused &&
                jobs.size() > 1) {
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    if (done[i]) continue;
                    std::vector<ChangeJob> one;
                    one.push_back(std::move(jobs[i]));
                    std::vector<char> one_done{0};
                    run_write(conn, [&] { change_documents_on(*conn, one, one_done); });
                    jobs[i] = std::move(one.front());
                    done[i] = one_done.front();
                }
            }
            for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].done(done[i] != 0);
        }
    }

    enum class Written { yes, refused, unknown };

    // Runs `write` on the writer's connection (connected first when needed),
    // its faults logged: refused when the server rolled it back, unknown when
    // the connection was lost on the way.
    template <class Write>
    Written run_write(std::unique_ptr<pqxx::connection>& conn, Write&& write) {
        try {
            if (!conn) conn = connect(options_);
            write();
            return Written::yes;
        } catch (const pqxx::broken_connection& e) {
            note_fault("a write lost its connection", e);
            conn.reset();
        } catch (const pqxx::in_doubt_error& e) {
            // The commit was sent but its answer never came: reported as not done.
            note_fault("a commit's outcome is unknown", e);
            conn.reset();
        } catch (const std::exception& e) {
            // Rolled back (the transaction's destructor aborts it); nothing of it is kept.
            note_fault("a write failed", e);
            if (conn && !conn->is_open()) {
                conn.reset();
                return Written::unknown;
            }
            return Written::refused;
        }
        return Written::unknown;
    }

    std::unique_ptr<pqxx::connection> acquire_reader() {
        {
            std::lock_guard lock(readers_mutex_);
            if (!idle_readers_.empty()) {
                auto c = std::move(idle_readers_.back());
                idle_readers_.pop_back();
                return c;
            }
        }
        auto c = connect(options_);
        pqxx::nontransaction n(*c);
        n.exec("SET default_transaction_read_only TO on");
        return c;
    }
    void release_reader(std::unique_ptr<pqxx::connection> c) {
        if (!c || !c->is_open()) return;
        std::lock_guard lock(readers_mutex_);
        if (static_cast<int>(idle_readers_.size()) < std::max(1, options_.max_readers)) idle_readers_.push_back(std::move(c));
    }
    // After one connection broke the others are likely gone too (a restart).
    void drop_reader() {
        std::lock_guard lock(readers_mutex_);
        idle_readers_.clear();
    }

    // Faults are logged at most once a second, so a server restart under load
    // does not flood the log.
    void note_fault(const char* what, const std::exception& e) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(log_mutex_);
        if (now - last_log_ < std::chrono::seconds(1)) return;
        last_log_ = now;
        std::string text = e.what();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        spdlog::error("backend store (PostgreSQL): {}: {}", what, text);
    }

    PostgresqlStoreOptions options_;
    const std::string send_channel_;
    const std::string tag_;
    std::unique_ptr<LimitsStore> limits_;
    std::unique_ptr<SendListener> listener_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> queue_;
    std::condition_variable changes_cv_;
    std::deque<ChangeJob> changes_;
    bool closed_ = false;
    std::vector<std::thread> writers_;
    WrittenDocuments written_{kWrittenDocumentsBytes};
    std::mutex readers_mutex_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_readers_;
    std::mutex log_mutex_;
    std::chrono::steady_clock::time_point last_log_{};
};

}  // namespace

std::unique_ptr<Store> open_postgresql_store(const PostgresqlStoreOptions& options, std::string& error) {
    if (options.connection.empty()) {
        error = "PostgreSQL: no connection string (setting backend.postgresql)";
        return nullptr;
    }
    // libpq can write to a connection the database server has just dropped (a
    // restart), and the default answer to SIGPIPE ends the process. A backend
    // must instead see the broken connection and reconnect.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    // A server that does not answer fails the connect in seconds, not minutes.
    ::setenv("PGCONNECT_TIMEOUT", std::to_string(std::max(1, options.connect_timeout_seconds)).c_str(), 0);
    auto store = std::make_unique<PostgresqlStore>(options);
    if (!store->open(error)) return nullptr;
    return store;
}

}  // namespace backend
