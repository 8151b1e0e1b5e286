#pragma once
// One request in flight through the backend's routes, and the two ways a route
// turns it down: a Refusal thrown at the edge (before the store is touched) or
// a refused Outcome from inside a store transaction.
#include "protocol/backend_protocol.h"
#include "protocol/session_token.h"
#include "server/backend/http_types.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace backend {

using nlohmann::json;

// A request refused at the edge; carries the code and a text for the reply.
struct Refusal {
    protocol::ErrorCode code;
    std::string message;
};

struct Call {
    HttpRequest req;
    std::string path;
    std::string query;  // after '?', for browser pages
    json body;
    std::optional<protocol::SessionClaims> session;
    std::string session_problem;  // why a session sent was not accepted
    std::string renewed_session;
    bool close_after_reply = false;
    Responder respond;

    void reply(json j);
    // `status` overrides the HTTP status that goes with the code (429 for limits).
    void fail(protocol::ErrorCode code, const std::string& message = {}, int status = 0);
    // The signed-in user, or a refusal.
    const std::string& user() const;
    // Refuses unless the session belongs to `name`.
    void require_user(const std::string& name) const;
};
using CallPtr = std::shared_ptr<Call>;

// The outcome of a store transaction's work, filled on the store thread.
struct Outcome {
    protocol::ErrorCode code = protocol::ErrorCode::None;
    std::string message;
    json body = json::object();
    std::function<void()> after;  // runs after a successful commit, before the reply
};

inline void refuse(Outcome& o, protocol::ErrorCode code, std::string message = {}) {
    o.code = code;
    o.message = std::move(message);
}

}  // namespace backend
