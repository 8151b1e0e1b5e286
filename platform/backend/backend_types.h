#pragma once
// What the game receives from the cloud backend: one reply type for every call
// (each call fills the fields it has), an error with both codes, and the
// callback object every call takes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backend {

struct BackendError {
    int http_status = 0;     // transport status; 0 when no reply came (no connection, time-out)
    int app_error_code = 0;  // protocol::ErrorCode value; 0 when no reply came
    std::string message;
};

struct Document {
    std::string json;  // the document's JSON object text
    std::string id;    // assigned by the backend at insert
};

struct ScoreEntry {
    std::string user;
    double value = 0;
    std::int64_t time = 0;  // unix seconds
    std::string score_id;
};

struct QueueMessage {
    std::string payload;
    std::string sender;         // the signed-in user who sent it
    std::int64_t sent_at = 0;   // unix milliseconds
    std::int64_t expires_at = 0;
};

struct GroupInfo {
    std::string user;
    std::string group;
    std::string owner;
};

struct TimerInfo {
    std::string name;
    std::string user;
    std::int64_t seconds = 0;
    std::int64_t start_time = 0;  // unix seconds
    std::int64_t end_time = 0;    // unix seconds
};

struct Response {
    std::string user_name;        // user calls, social link (the account name)
    std::string email;
    std::string collection_name;  // storage calls
    std::vector<Document> documents;
    std::string game_name;        // scoreboard calls
    std::vector<ScoreEntry> scores;
    std::string queue_name;       // queue calls
    std::vector<QueueMessage> messages;
    std::vector<GroupInfo> groups;
    std::vector<std::string> names;  // members after addBuddiesToGroup
    std::string buddy_name;
    TimerInfo timer;
    std::string first_name;  // social link
    std::string social_id;
    std::string device_token;  // push registration
    std::string device_type;
    std::string text;          // pushToUser, push messages on poll (first)
    int devices = 0;
    bool created = false;      // createPullQueue, createGroup: false when it existed
    std::string raw_json;      // the whole reply, for the log
};

// Every call takes one; exactly one of the two runs, on the main thread, in a
// later frame than the call.
class Callback {
public:
    virtual ~Callback() = default;
    virtual void on_success(const Response& response) = 0;
    virtual void on_failure(const BackendError& error) = 0;
};
using CallbackPtr = std::shared_ptr<Callback>;

// A callback from two functions (either may be empty).
CallbackPtr make_callback(std::function<void(const Response&)> success,
                          std::function<void(const BackendError&)> failure = {});

}  // namespace backend
