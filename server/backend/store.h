#pragma once
// The backend's store: typed operations inside transactions. The service decides
// what a request means; the store only keeps rows. SQLite (sqlite_store.h) is
// the default; a PostgreSQL store implements the same two interfaces.
//
// Transactions: `read` runs its work at once on the calling thread in a read
// transaction. `write` runs its work in a write transaction and calls `done` only
// once the transaction is durable (or was rolled back); a store may commit many
// writes together, but each write's work is atomic on its own: if the work
// throws, none of its changes remain.
#include "server/backend/limits_store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace backend {

struct UserRow {
    std::string name;           // as created (the canonical spelling)
    std::string email;
    std::string password_hash;  // Argon2id string; empty for social accounts
    std::string social_id;      // empty for password accounts
    std::int64_t created_at = 0;
    // The folded form of the name (server/backend/user_names.h); unique, and
    // what lookups by name compare.
    std::string name_key;
    // Raised by a password change or reset and by "sign out everywhere": every
    // session token carries the generation it was issued under, and one
    // carrying an older generation is no longer accepted.
    std::int64_t session_generation = 0;
};

struct DocumentRow {
    std::int64_t id = 0;
    std::string body;  // a JSON object text
};

struct ScoreRow {
    std::int64_t id = 0;
    std::string user;
    double value = 0;
    std::int64_t time = 0;  // unix milliseconds
};

struct GroupRow {
    std::string owner;
    std::string name;
    std::string user;  // the member the row was found for (owner or member)
};

struct QueueRow {
    std::string name;
    std::string description;
    std::string owner;
    std::string reader;  // who may receive besides the rules of its name ("" = nobody named)
};

struct MessageRow {
    std::int64_t id = 0;
    std::string sender;
    std::string payload;
    std::int64_t sent_at = 0;     // unix milliseconds
    std::int64_t expires_at = 0;  // unix milliseconds
};

struct TimerRow {
    std::string name;
    std::int64_t seconds = 0;
    std::string owner;
};

struct TimerRunRow {
    std::int64_t start_time = 0;  // unix seconds
    std::int64_t end_time = 0;
};

struct DeviceRow {
    std::string user;
    std::string token;
    std::string type;
};

// One transaction's view of the data. Methods throw StoreError on a store fault.
class StoreTxn {
public:
    virtual ~StoreTxn() = default;

    // Users, found by the folded key of their name (UserRow::name_key).
    virtual std::optional<UserRow> find_user_by_key(const std::string& name_key) = 0;
    virtual bool email_in_use(const std::string& email) = 0;
    virtual std::optional<UserRow> find_user_by_social_id(const std::string& social_id) = 0;
    virtual void insert_user(const UserRow& user) = 0;
    virtual void set_password_hash(const std::string& name, const std::string& hash) = 0;
    // Adds one to the user's session generation and returns the new value.
    virtual std::int64_t raise_session_generation(const std::string& name) = 0;

    // One-time reset links, kept as hashes of the link secret.
    virtual void insert_reset_token(const std::string& token_hash, const std::string& user,
                                    std::int64_t expires_at) = 0;
    // Returns the user and deletes the token when it exists and `now` is before its expiry.
    virtual std::optional<std::string> take_reset_token(const std::string& token_hash, std::int64_t now) = 0;
    virtual std::optional<std::string> peek_reset_token(const std::string& token_hash, std::int64_t now) = 0;

    // Documents. `keys` are the top-level keys with their values as compact JSON
    // text; find compares the JSON text of a value exactly.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    virtual std::int64_t insert_document(const std::string& database, const std::string& collection,
                                         const std::string& body, const KeyValues& keys) = 0;
    virtual std::vector<DocumentRow> find_documents(const std::string& database, const std::string& collection,
                                                    const std::string& key, const std::string& value_json,
                                                    int limit) = 0;
    virtual std::optional<std::string> get_document(const std::string& database, const std::string& collection,
                                                    std::int64_t id) = 0;
    // Replaces the body and the index entries of the keys in `changed`.
    virtual void update_document(std::int64_t id, const std::string& body, const KeyValues& changed) = 0;

    // Scores.
    virtual std::int64_t insert_score(const std::string& game, const std::string& user, double value,
                                      std::int64_t time_ms) = 0;
    virtual std::optional<ScoreRow> last_score(const std::string& game, const std::string& user) = 0;
    // Best score of each user within [start_ms, end_ms], best first, at most `max`.
    virtual std::vector<ScoreRow> top_by_date(const std::string& game, std::int64_t start_ms, std::int64_t end_ms,
                                              int max) = 0;
    // Best score of each of `users` that has one, best first.
    virtual std::vector<ScoreRow> best_of_users(const std::string& game, const std::vector<std::string>& users) = 0;

    // Buddies and groups.
    virtual void upsert_buddy_request(const std::string& from, const std::string& to, const std::string& message,
                                      std::int64_t time) = 0;
    virtual bool take_buddy_request(const std::string& from, const std::string& to) = 0;
    virtual bool are_buddies(const std::string& a, const std::string& b) = 0;
    virtual void insert_buddies(const std::string& a, const std::string& b) = 0;
    virtual bool group_exists(const std::string& owner, const std::string& group) = 0;
    virtual void insert_group(const std::string& owner, const std::string& group) = 0;
    virtual void add_group_member(const std::string& owner, const std::string& group, const std::string& member) = 0;
    virtual std::vector<std::string> group_members(const std::string& owner, const std::string& group) = 0;
    virtual std::vector<GroupRow> groups_of(const std::string& user) = 0;

    // Pull queues.
    virtual std::optional<QueueRow> find_queue(const std::string& name) = 0;
    virtual void insert_queue(const QueueRow& queue) = 0;
    // Sets the owner and the named reader of an existing queue.
    virtual void update_queue(const std::string& name, const std::string& owner, const std::string& reader) = 0;
    virtual int count_live_messages(const std::string& queue, std::int64_t now_ms) = 0;
    virtual int count_live_messages_from(const std::string& queue, const std::string& sender, std::int64_t now_ms) = 0;
    virtual std::int64_t insert_message(const std::string& queue, const MessageRow& message) = 0;
    // Removes and returns up to `limit` unexpired messages, oldest first; drops expired ones.
    virtual std::vector<MessageRow> take_messages(const std::string& queue, std::int64_t now_ms, int limit) = 0;

    // Timers.
    virtual std::optional<TimerRow> find_timer(const std::string& name) = 0;
    // Creates the timer or replaces its length and owner.
    virtual void upsert_timer(const TimerRow& timer) = 0;
    virtual std::optional<TimerRunRow> find_timer_run(const std::string& name, const std::string& user) = 0;
    virtual void upsert_timer_run(const std::string& name, const std::string& user, const TimerRunRow& run) = 0;

    // Push devices and their inboxes. A device row belongs to the user who registered it.
    virtual void upsert_device(const DeviceRow& device) = 0;
    virtual std::optional<DeviceRow> find_device(const std::string& token) = 0;
    virtual std::vector<DeviceRow> devices_of(const std::string& user) = 0;
    virtual void insert_push(const std::string& token, const std::string& text, std::int64_t sent_at_ms) = 0;
    virtual std::vector<MessageRow> take_pushes(const std::string& token, int limit) = 0;
};

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a change makes of a document: its new body and the find index entries
// of the keys it changed (as StoreTxn::update_document takes them).
struct DocumentChange {
    std::string body;
    StoreTxn::KeyValues changed;
};

// Computes a document's change from its body as read (nothing: no such
// document). Returns nothing to leave the document as it is.
using DocumentChanger = std::function<std::optional<DocumentChange>(const std::optional<std::string>& body)>;

class Store {
public:
    virtual ~Store() = default;

    // Runs `work` in a read transaction on the calling thread. Returns false on a
    // store fault (work's partial results must then be ignored).
    virtual bool read(const std::function<void(StoreTxn&)>& work) = 0;

    // Queues `work` for a write transaction. `done(true)` once its changes are
    // durable; `done(false)` when it threw or the commit failed (nothing kept).
    // `done` runs on a store thread: keep it short.
    virtual void write(std::function<void(StoreTxn&)> work, std::function<void(bool committed)> done) = 0;

    // Replaces one document by what `change` makes of its current body, atomically
    // against every other write of it, and calls `done` as write() does. A store
    // may call `change` more than once (when another write changed the document
    // between its read and its write): it must only compute, and only its last
    // run counts. By default one write transaction reads and updates it.
    virtual void change_document(const std::string& database, const std::string& collection, std::int64_t id,
                                 DocumentChanger change, std::function<void(bool committed)> done) {
        write(
            [database, collection, id, change = std::move(change)](StoreTxn& t) {
                if (auto c = change(t.get_document(database, collection, id))) t.update_document(id, c->body, c->changed);
            },
            std::move(done));
    }

    // The limits' memory, shared by every process on this store.
    virtual LimitsStore& limits() = 0;

    // From now on calls `sent` with a queue's name whenever a message is sent
    // to it through another process on this store, and with "" when such sends
    // may have been missed (every wait should look again). Called on a store
    // thread, until the store closes. A store only one process uses never calls it.
    virtual void watch_sends(std::function<void(const std::string& queue)> sent) { (void)sent; }

    // Waits for queued writes and closes the store.
    virtual void close() = 0;
};

}  // namespace backend
