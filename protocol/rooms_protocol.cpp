/*
 * Turns a numeric result from the wire into a fixed English text, with a fallback for numbers the
 * enum does not list.
 */
#include "protocol/rooms_protocol.h"

namespace protocol::rooms {

std::string_view result_text(int result) {
    // The cast is valid for any int because Result has int as its fixed underlying type; 99, say,
    // matches no case and reaches the final return.
    switch (static_cast<Result>(result)) {
        case Result::success: return "success";
        case Result::auth_failed: return "session token refused";
        case Result::bad_request: return "malformed request";
        case Result::not_found: return "not found";
        case Result::room_full: return "room full";
        case Result::not_allowed: return "not allowed";
        case Result::limit_reached: return "limit reached";
        case Result::connection_error: return "connection error";
        case Result::restored: return "connection restored";
        case Result::connection_lost: return "connection lost, recoverable";
        case Result::not_initialised: return "client not initialised";
        case Result::moved: return "on another node";
    }
    return "unknown result";
}

}  // namespace protocol::rooms
