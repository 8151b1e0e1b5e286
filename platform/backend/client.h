#pragma once
// The game's cloud backend client. Initialise it with the app's key pair (again
// and again if you like), then make one service object per call:
//
//   backend::UserService(client).authenticateUser(name, password, std::make_shared<LoginCallBack>());
//
// Calls never block: the request goes to the client's own I/O thread, and the
// callback runs on the main thread, posted through the engine's MainThreadQueue,
// in a later frame. A call refused at once (blank required text, client not
// initialised) returns false and no callback runs.
//
// Sessions: the client keeps the session token of every player signed in on this
// device (from createUser, authenticateUser and linkSocialAccount) and sends the
// acting player's token with each call. The acting player is the user the call
// names (the collection of a record, the user of a score, ...); for calls that
// name none (queues, timer definitions, pushes) it is the current user: the one
// set with set_current_user, else the player who signed in last (a new account
// counts only when no one is signed in).
#include "platform/backend/backend_types.h"
#include "platform/engine/settings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class MainThreadQueue;
}  // namespace engine

namespace backend {

class Client {
public:
    explicit Client(engine::MainThreadQueue& main_thread);
    ~Client();  // stops the I/O thread; replies not yet posted are dropped
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets the key pair (64 lowercase hex characters each). Repeating it is harmless.
    bool initialize(const std::string& api_key, const std::string& secret_key);
    // The same from the settings app.apiKey and app.secretKey, with the time-out
    // backend.clientTimeoutSeconds, and the address backend.address when it is set.
    bool initialize(const engine::Settings& settings);
    bool initialized() const;

    // Where the backend listens, "host:port".
    void set_address(const std::string& address);
    // Asked once for the address by the first call made while none is set: the
    // game starts its services only when they are needed. The source runs on a
    // thread of the client's own (it may take as long as a server's start);
    // calls made meanwhile return true at once and go out, in order, once it
    // has answered (an empty answer fails them through their callbacks).
    void set_address_on_demand(std::function<std::string()> source);
    std::string address() const;
    // The address, or nothing while the on-demand source is still looking for
    // it (this call starts it looking, as a first call would): what a
    // connection test reaches, asked again on later frames. Never blocks.
    std::optional<std::string> address_if_known();
    // Request time-out (a receive's own wait comes on top).
    void set_timeout_seconds(int seconds);
    // Logs each call's route and outcome (never bodies or tokens).
    void enable_debug_log(bool on);

    // Sessions of the players signed in on this device.
    void set_current_user(const std::string& user);
    std::string current_user() const;
    bool has_session(const std::string& user) const;
    // The session token of `user` on this device, empty when none: what the room
    // service checks when that player connects.
    std::string session_token(const std::string& user) const;
    void sign_out(const std::string& user);
    // Keeps the sessions in this file (owner-only), loading what is there.
    void set_session_file(const std::string& path);
    // A voucher from a trusted service for one write into another player's
    // records (protocol/voucher.h); sent with the next merge into `collection`.
    void set_vouch(const std::string& collection, const std::string& token);

    // The client the game's components share; set by the program's main.
    static Client* global();
    static void set_global(Client* client);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class UserService {
public:
    explicit UserService(Client& client) : client_(client) {}
    bool authenticateUser(const std::string& name, const std::string& password, CallbackPtr callback);
    bool createUser(const std::string& name, const std::string& password, const std::string& email,
                    CallbackPtr callback);
    bool fetchUser(const std::string& name, CallbackPtr callback);
    bool replaceUserPassword(const std::string& name, const std::string& old_password, const std::string& new_password,
                             CallbackPtr callback);
    bool resetUserPassword(const std::string& name, CallbackPtr callback);
    // Asks for a fresh session token for `name` (the client also renews on its own).
    bool renewSession(const std::string& name, CallbackPtr callback);
    // Ends every session of `name` on every device; this client forgets its own.
    bool signOutEverywhere(const std::string& name, CallbackPtr callback);

private:
    Client& client_;
};

class StorageService {
public:
    explicit StorageService(Client& client) : client_(client) {}
    // `json_object` is the text of a JSON object.
    bool insertDocument(const std::string& database, const std::string& collection, const std::string& json_object,
                        CallbackPtr callback);
    // Documents whose top-level `key` holds the text `value`.
    bool findDocuments(const std::string& database, const std::string& collection, const std::string& key,
                       const std::string& value, CallbackPtr callback);
    // Adds or replaces the keys of `keys_json` (a JSON object text) in the document.
    bool mergeDocumentKeys(const std::string& database, const std::string& collection, const std::string& document_id,
                           const std::string& keys_json, CallbackPtr callback);
    // The same with integer values, as the record documents hold them.
    bool mergeDocumentKeys(const std::string& database, const std::string& collection, const std::string& document_id,
                           const std::map<std::string, long long>& keys, CallbackPtr callback);

private:
    Client& client_;
};

class ScoreBoardService {
public:
    explicit ScoreBoardService(Client& client) : client_(client) {}
    bool saveScore(const std::string& game, const std::string& user, double value, CallbackPtr callback);
    bool getLastScore(const std::string& game, const std::string& user, CallbackPtr callback);
    // Best score per user saved between `start` and `end` (unix seconds), best first.
    bool getTopRankersByDate(const std::string& game, std::int64_t start, std::int64_t end, int max,
                             CallbackPtr callback);
    bool getTopRankersInGroup(const std::string& game, const std::string& user, const std::string& owner,
                              const std::string& group, CallbackPtr callback);

private:
    Client& client_;
};

class BuddyService {
public:
    explicit BuddyService(Client& client) : client_(client) {}
    bool sendBuddyRequest(const std::string& user, const std::string& buddy, const std::string& message,
                          CallbackPtr callback);
    bool acceptBuddyRequest(const std::string& user, const std::string& buddy, CallbackPtr callback);
    bool createGroup(const std::string& owner, const std::string& group, CallbackPtr callback);
    bool addBuddiesToGroup(const std::string& owner, const std::string& group, const std::vector<std::string>& names,
                           CallbackPtr callback);
    bool getGroups(const std::string& user, CallbackPtr callback);

private:
    Client& client_;
};

// Expiries and time-outs in milliseconds.
class QueueService {
public:
    explicit QueueService(Client& client) : client_(client) {}
    bool createPullQueue(const std::string& name, const std::string& description, CallbackPtr callback);
    // The same, naming the one other player who may receive from the queue (a
    // rematch queue's current opponent); again on an existing own queue, it
    // names a new one.
    bool createPullQueue(const std::string& name, const std::string& description, const std::string& reader,
                         CallbackPtr callback);
    bool sendQueueMessage(const std::string& name, const std::string& payload, std::int64_t expiry_ms,
                          CallbackPtr callback);
    // Waits up to `timeout_ms` (the server caps it) for a message; none: failure 2602.
    bool receiveQueueMessage(const std::string& name, std::int64_t timeout_ms, CallbackPtr callback);

private:
    Client& client_;
};

class TimerService {
public:
    explicit TimerService(Client& client) : client_(client) {}
    // Acts as the player whose name `name` starts with before "timer", if signed in here.
    bool createOrUpdateTimer(const std::string& name, std::int64_t seconds, CallbackPtr callback);
    bool beginTimer(const std::string& name, const std::string& user, CallbackPtr callback);
    bool queryTimer(const std::string& name, const std::string& user, CallbackPtr callback);

private:
    Client& client_;
};

class PushService {
public:
    explicit PushService(Client& client) : client_(client) {}
    bool registerDeviceToken(const std::string& user, const std::string& device_token, const std::string& device_type,
                             CallbackPtr callback);
    bool pushToUser(const std::string& user, const std::string& text, CallbackPtr callback);
    // The device side: takes the messages waiting for a registered token.
    bool pollDeviceMessages(const std::string& device_token, CallbackPtr callback);

private:
    Client& client_;
};

class SocialService {
public:
    explicit SocialService(Client& client) : client_(client) {}
    bool linkSocialAccount(const std::string& social_user_id, const std::string& access_token, CallbackPtr callback);

private:
    Client& client_;
};

}  // namespace backend
