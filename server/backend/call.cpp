/*
 * Turns the outcome of a call into an HTTP response and guards who may make it. Success and
 * failure both go out as JSON with an ok flag, while user() and require_user() throw a Refusal
 * when the session is missing or belongs to someone else.
 */
#include "server/backend/call.h"

namespace backend {

namespace f = protocol::field;
using protocol::ErrorCode;

void Call::reply(json j) {
    j[f::kOk] = true;
    HttpResponse r;
    r.body = j.dump();
    if (!renewed_session.empty()) r.headers.emplace_back(protocol::kHeaderRenewedSession, renewed_session);
    respond(std::move(r));
}

void Call::fail(ErrorCode code, const std::string& message, int status) {
    HttpResponse r;
    // A status of 0 means that the error code decides it.
    r.status = status ? status : protocol::http_status_for(code);
    // Status 429 means too many requests; the header tells the client to wait 60 seconds.
    if (r.status == 429) r.headers.emplace_back("Retry-After", "60");
    const json j = {{f::kOk, false},
                    {f::kCode, static_cast<int>(code)},
                    {f::kMessage, message.empty() ? std::string(protocol::error_text(code)) : message}};
    r.body = j.dump();
    r.close = close_after_reply;
    respond(std::move(r));
}

const std::string& Call::user() const {
    if (!session)
        throw Refusal{ErrorCode::NotAuthorized,
                      session_problem.empty() ? "this call needs a signed-in player" : session_problem};
    return session->user;
}

void Call::require_user(const std::string& name) const {
    if (user() != name) throw Refusal{ErrorCode::NotAuthorized, "the session does not belong to " + name};
}

}  // namespace backend
