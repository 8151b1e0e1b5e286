/*
 * Turns the text frames of client connections into sessions, rooms and relayed chat. `on_frame`
 * limits the rate, passes plain chat straight to `relay_chat` and parses the rest for the handler
 * of its op. `mutex_` guards the session and room tables; each room's own mutex guards its history
 * and numbering and is taken second when both are needed. Events carry a per-room seq and stay in
 * the history so that `handle_recover` can replay what a dropped link missed. Timers are never
 * withdrawn: an epoch counter tells a late one that it is out of date. With a directory set, seats
 * are also claimed in the shared index.
 */
#include "server/rooms/room_hub.h"

#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"
#include "protocol/voucher.h"
#include "server/rooms/room_directory.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace rooms {

namespace proto = protocol::rooms;
using json = nlohmann::json;
using proto::Result;

namespace {

// Returns two lower-case digits per random byte, so 16 bytes give 32 characters; the byte 0xaf
// becomes "af".
std::string random_hex(std::size_t bytes) {
    // A function-local static is initialised once even when threads race here, so libsodium is set
    // up before the first bytes are drawn.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Wall-clock seconds, for session tokens and vouchers. Timeouts and the token bucket use the
// steady clock instead, which does not jump when the system time is set.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The text is serialised once and is immutable from then on, so one frame can be shared by the
// outlets it is sent to and by the room's history.
Frame make_frame(const json& j) { return std::make_shared<const std::string>(j.dump()); }

json room_json(const Room& room) {
    return json{{proto::field::id, room.id},
                {proto::field::name, room.name},
                {proto::field::owner, room.owner},
                {proto::field::max_users, room.max_users}};
}

json event(std::string_view name) { return json{{proto::field::ev, name}}; }

// The reply event of a request: `ev` and the result code, then the fields of `extra`. A key in
// `extra` that equals one of the first two would overwrite it.
void send_done(const OutletPtr& o, std::string_view ev, Result result, json extra = json::object()) {
    json j = event(ev);
    j[proto::field::result] = proto::code(result);
    for (auto& [k, v] : extra.items()) j[k] = std::move(v);
    o->send(make_frame(j));
}

// The failure reply for requests that have no done event of their own, and for frames whose op
// could not be read, where `op` is "".
void send_op_failed(const OutletPtr& o, std::string_view op, Result result) {
    json j = event(proto::ev::op_failed);
    j["op"] = op;
    j[proto::field::result] = proto::code(result);
    o->send(make_frame(j));
}

// `seq` must be the number just taken from `room.next_seq` under the room's mutex; the same number
// goes to `publish_room_locked`, so that the frame and its history entry agree.
Frame member_event(std::string_view ev, const Room& room, std::string_view user, std::uint64_t seq) {
    json j = event(ev);
    j[proto::field::room] = room.id;
    j[proto::field::user] = user;
    j[proto::field::seq] = seq;
    return make_frame(j);
}

// Matches by session object, not by user name. The pointer goes into the `members` vector, so it
// holds only until a member is added or erased; callers keep the room's mutex while they use it.
Member* find_member(Room& room, const UserSession* s) {
    for (auto& m : room.members)
        if (m.session.get() == s) return &m;
    return nullptr;
}

}  // namespace

// Appends `text` as a quoted JSON literal. Bytes from 0x80 up are copied as they are, so the
// result is valid JSON only when the input is valid UTF-8.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the pending stretch that needs no escaping
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the untouched stretch before the special character in one piece. For the five
        // characters `ab`, newline, `cd`, the stop at index 2 appends "ab" and sets `run` to 3;
        // the append after the loop adds "cd".
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

namespace {

// The value of four hex digits at `i`, or -1.
int read_hex4(std::string_view f, std::size_t i) {
    if (i + 4 > f.size()) return -1;
    int v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const auto c = static_cast<unsigned char>(f[k]);
        if (!std::isxdigit(c)) return -1;
        // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'A' and 'a'
        // both give 10. The digits are told apart first because they sort below the letters.
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// Scans a JSON string literal starting at `i` (at the opening quote) by the rules
// of the general parser: every escape checked, a \u escape of a UTF-16 surrogate
// only as a high one directly followed by a low one, no raw control characters.
// Texts relayed from here are read by peers' parsers, which drop a frame with a
// lone surrogate. UTF-8 itself was checked by the WebSocket layer.
bool scan_string(std::string_view f, std::size_t& i) {
    if (i >= f.size() || f[i] != '"') return false;
    // On success `i` ends just past the closing quote, so the caller can cut the literal out,
    // quotes included. On failure `i` stays wherever the scan stopped and must not be used.
    for (++i; i < f.size(); ++i) {
        const auto c = static_cast<unsigned char>(f[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) return false;
        if (c == '\\') {
            if (++i >= f.size()) return false;
            switch (f[i]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u': {
                    const int unit = read_hex4(f, i + 1);
                    // A low surrogate cannot come first, so it is refused here; one that follows a
                    // high surrogate is consumed below and never reaches this test.
                    if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff)) return false;
                    // `i` stands on the 'u'; four further is the last hex digit, and the loop's
                    // own `++i` then moves past it.
                    i += 4;
                    if (unit >= 0xd800 && unit <= 0xdbff) {
                        if (i + 2 >= f.size() || f[i + 1] != '\\' || f[i + 2] != 'u') return false;
                        const int low = read_hex4(f, i + 3);
                        // This also catches the -1 that `read_hex4` returns for missing or bad
                        // digits.
                        if (low < 0xdc00 || low > 0xdfff) return false;
                        i += 6;
                    }
                    break;
                }
                default: return false;
            }
        }
    }
    return false;
}

// Reads unsigned decimal digits only. A sign fails at once; a fraction or exponent stops the scan
// at its first character, where `read_quick_chat` finds neither ',' nor '}' and gives up.
bool scan_integer(std::string_view f, std::size_t& i, std::int64_t& out) {
    const std::size_t start = i;
    std::int64_t v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        // Eighteen digits reach at most 999999999999999999, which fits in 64 signed bits, so the
        // multiplication below cannot overflow. Longer numbers are left to the general parser.
        if (i - start >= 18) return false;
        v = v * 10 + (f[i] - '0');
        ++i;
    }
    if (i == start) return false;
    // JSON writes no leading zeros ("09" is no number): such a frame is the full reader's to refuse.
    if (f[start] == '0' && i - start > 1) return false;
    out = v;
    return true;
}

}  // namespace

// Recognises a chat object written without whitespace and with no keys but op, text, cseq and ack,
// in whatever order. False does not mean the frame is bad, only that `on_frame` must parse it in
// full, and `out` may then be half filled. `text_literal` is a view into `f`, so it lives no
// longer than the frame's text.
bool read_quick_chat(std::string_view f, QuickChat& out) {
    std::size_t i = 0;
    if (f.empty() || f[i++] != '{') return false;
    bool op = false, text = false;
    out = QuickChat{};
    while (true) {
        const std::size_t key_start = i;
        if (!scan_string(f, i)) return false;
        // Keys are compared in their raw, quoted form. A key spelled with escapes is equal JSON
        // but does not match here, and so takes the slow path.
        const std::string_view key = f.substr(key_start, i - key_start);
        if (i >= f.size() || f[i++] != ':') return false;
        if (key == R"("op")") {
            const std::size_t v = i;
            // A repeated key gives up as well, so what a duplicate means is decided in one place,
            // the general parser.
            if (op || !scan_string(f, i) || f.substr(v, i - v) != R"("chat")") return false;
            op = true;
        } else if (key == R"("text")") {
            const std::size_t v = i;
            if (text || !scan_string(f, i)) return false;
            out.text_literal = f.substr(v, i - v);
            text = true;
        } else if (key == R"("cseq")" || key == R"("ack")") {
            std::int64_t n = 0;
            auto& slot = key == R"("cseq")" ? out.cseq : out.ack;
            if (slot || !scan_integer(f, i, n)) return false;
            slot = n;
        } else {
            return false;
        }
        if (i >= f.size()) return false;
        // The closing brace must be the last byte and both op and text must have been seen. For
        // `{"op":"chat","text":"hi"}` this is reached after the second value; a comma before the
        // brace fails in `scan_string` on the next round.
        if (f[i] == '}') return op && text && i + 1 == f.size();
        if (f[i++] != ',') return false;
    }
}

// A parsed frame with typed accessors; a wrong type reads as absent.
struct RoomHub::Request {
    json body;
    // A view into the string held by `body`, so it must be set after `body` is parsed and is good
    // only while this request stays in place.
    std::string_view op;

    const std::string* text(std::string_view key) const {
        auto it = body.find(key);
        if (it == body.end() || !it->is_string()) return nullptr;
        return it->get_ptr<const std::string*>();
    }
    // A number written as 2.0 is a float to the parser and so reads as absent, as does "2" in
    // quotes.
    std::optional<std::int64_t> integer(std::string_view key) const {
        auto it = body.find(key);
        if (it == body.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    }
    bool has(std::string_view key) const { return body.contains(key); }
    const json* value(std::string_view key) const {
        auto it = body.find(key);
        return it == body.end() ? nullptr : &*it;
    }
};

RoomHub::RoomHub(const RoomServerConfig& config, Schedule schedule)
    : config_(config), schedule_(std::move(schedule)) {}

RoomHub::~RoomHub() { shutdown(); }

// Must run before the first frame: the bucket starts full, so a client may send its opening burst
// at once, and the timeouts are measured from here.
void RoomHub::on_open(const OutletPtr& outlet) {
    outlet->state.opened = std::chrono::steady_clock::now();
    outlet->state.refilled = outlet->state.opened;
    outlet->state.last_useful = outlet->state.opened;
    outlet->state.tokens = config_.message_burst;
}

// Gives either a reason to close now or, with an empty reason, the time at which to look again.
// Before sign-in the limit runs from the opening of the link and is not extended by traffic.
RoomHub::IdleVerdict RoomHub::idle_check(const Outlet& o, std::chrono::steady_clock::time_point now) const {
    const auto& st = o.state;
    if (!st.session) {
        const auto deadline = st.opened + config_.connect_timeout;
        if (now >= deadline) return {proto::close_reason::connect_timeout, {}};
        return {{}, deadline};
    }
    // A seated player may think for a long while; the heartbeat watches that link.
    if (st.room) return {{}, now + config_.idle_timeout};
    // `on_frame` moves `last_useful` for chat and other parsed requests but not for pings, so an
    // unseated client that only pings still runs into this deadline.
    const auto deadline = st.last_useful + config_.idle_timeout;
    if (now >= deadline) return {proto::close_reason::idle, {}};
    return {{}, deadline};
}

void RoomHub::on_frame(const OutletPtr& o, std::string_view text) {
    auto& st = o->state;
    const auto now = std::chrono::steady_clock::now();

    // Token bucket: a flood closes the connection rather than starving others.
    const double elapsed = std::chrono::duration<double>(now - st.refilled).count();
    st.refilled = now;
    // Tokens grow with the time passed and never exceed the burst. With a burst of 20 and 10
    // messages a second, for example, half a second of quiet adds 5 tokens, and ten seconds add no
    // more than fill the bucket to 20.
    st.tokens = std::min(config_.message_burst, st.tokens + elapsed * config_.messages_per_second);
    if (st.tokens < 1.0) {
        o->close(proto::close_reason::rate_limited);
        return;
    }
    st.tokens -= 1.0;

    // Checked here as well as in `idle_check`, so a late frame cannot still sign in once the time
    // is over.
    if (!st.session && now - st.opened > config_.connect_timeout) {
        o->close(proto::close_reason::connect_timeout);
        return;
    }

    // The hot path: a plain chat frame is relayed without building a document.
    if (QuickChat quick; read_quick_chat(text, quick) && quick.text_literal.size() <= config_.max_chat_bytes + 2) {
        // The literal includes its two quotes, hence the + 2 above. Escapes only make a literal
        // longer than its text, so what passes is within the limit; a literal that is too long
        // goes on to `handle_chat`, which measures the decoded text. With a limit of 100, sixty
        // newlines written as \n take 122 bytes and are accepted there.
        st.last_useful = now;
        return relay_chat(o, quick.text_literal, quick.cseq, quick.ack);
    }

    Request r;
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
    r.body = json::parse(text, nullptr, false);
    if (r.body.is_discarded() || !r.body.is_object()) {
        send_op_failed(o, "", Result::bad_request);
        return;
    }
    const std::string* op = r.text(proto::field::op);
    if (!op) {
        send_op_failed(o, "", Result::bad_request);
        return;
    }
    r.op = *op;

    // Answered before `last_useful` is moved, and also without a session.
    if (r.op == proto::op::ping) return handle_ping(o, r);
    st.last_useful = now;
    // These three stand before the session test because they check the session themselves: chat
    // needs one, while connect and recover refuse a connection that already has one.
    if (r.op == proto::op::chat) return handle_chat(o, r);
    if (r.op == proto::op::connect) return handle_connect(o, r);
    if (r.op == proto::op::recover) return handle_recover(o, r);

    // A known request is refused with its own done event where it has one, so that the client
    // waiting for that event gets its answer.
    if (!st.session) {
        // Everything else needs a connected user.
        if (r.op == proto::op::create_room) return send_done(o, proto::ev::create_room_done, Result::not_allowed);
        if (r.op == proto::op::join_room || r.op == proto::op::join_props)
            return send_done(o, proto::ev::join_room_done, Result::not_allowed);
        if (r.op == proto::op::subscribe) return send_done(o, proto::ev::subscribe_done, Result::not_allowed);
        if (r.op == proto::op::room_info) return send_done(o, proto::ev::room_info_done, Result::not_allowed);
        if (r.op == proto::op::update_props)
            return send_done(o, proto::ev::update_props_done, Result::not_allowed);
        if (r.op == proto::op::set_recovery || r.op == proto::op::disconnect)
            return send_op_failed(o, r.op, Result::not_allowed);
        return send_op_failed(o, r.op, Result::bad_request);
    }

    if (r.op == proto::op::set_recovery) return handle_set_recovery(o, r);
    if (r.op == proto::op::disconnect) return handle_disconnect(o, r);
    if (r.op == proto::op::create_room) return handle_create_room(o, r);
    if (r.op == proto::op::join_room) return handle_join_room(o, r);
    if (r.op == proto::op::join_props) return handle_join_props(o, r);
    if (r.op == proto::op::subscribe) return handle_subscribe(o, r);
    if (r.op == proto::op::room_info) return handle_room_info(o, r);
    if (r.op == proto::op::update_props) return handle_update_props(o, r);
    send_op_failed(o, r.op, Result::bad_request);
}

// ---- connect, recover, disconnect --------------------------------------------------

namespace {

// The user named in the frame, when the session token proves it.
std::optional<std::string> authenticate(const RoomServerConfig& config, const std::string* user,
                                        const std::string* token, Result& failure) {
    // The length limit comes before the token check, so an oversized name costs no verification.
    if (!user || user->empty() || user->size() > config.max_name_bytes || !token) {
        failure = Result::bad_request;
        return std::nullopt;
    }
    auto claims = protocol::verify_session_token(*token, config.session_key, unix_now());
    // A valid token made out to another user fails in the same way as an invalid one.
    if (!claims || claims->user != *user) {
        failure = Result::auth_failed;
        return std::nullopt;
    }
    return *user;
}

// Clamps while the value is still 64 bits wide, so a huge number cannot wrap when narrowed: with a
// maximum of 600, -5 gives 0 and 10000000000 gives 600. `max` must not be negative.
int clamp_seconds(std::int64_t v, int max) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, max));
}

}  // namespace

// Builds the new session completely before taking `mutex_`, then swaps it in for the user's old
// one under a single lock, so no other thread sees two sessions for the user or a half-filled one.
void RoomHub::handle_connect(const OutletPtr& o, const Request& r) {
    if (o->state.session) return send_done(o, proto::ev::connect_done, Result::not_allowed);
    Result failure = Result::success;
    auto user = authenticate(config_, r.text(proto::field::user), r.text(proto::field::token), failure);
    if (!user) return send_done(o, proto::ev::connect_done, failure);

    auto s = std::make_shared<UserSession>();
    s->user = *user;
    s->id = new_id(16);
    s->outlet = o;
    s->recovery_seconds = config_.default_recovery_seconds;
    if (auto rec = r.integer(proto::field::recovery)) s->recovery_seconds = clamp_seconds(*rec, config_.max_recovery_seconds);
    {
        std::lock_guard lock(mutex_);
        // One session per user: a new sign-in ends the old one and frees its seat.
        if (auto it = sessions_by_user_.find(s->user); it != sessions_by_user_.end()) {
            // Both copies are needed: `end_session_locked` erases the map entry that `it` points
            // at and clears the session's outlet, which still has to be closed afterwards.
            auto old = it->second;
            OutletPtr old_outlet = old->outlet;
            end_session_locked(old);
            if (old_outlet) old_outlet->close(proto::close_reason::replaced);
        }
        sessions_by_user_[s->user] = s;
        sessions_by_id_[s->id] = s;
    }
    // One session per user on every node: one held on another node ends there.
    if (directory_) directory_->announce_session(s->user, s->id);
    // From here on the frames of this connection pass the session test in `on_frame`.
    o->state.session = s;
    send_done(o, proto::ev::connect_done, Result::success, json{{proto::field::session, s->id}});
}

// Moves an existing session to a new connection. It proves the user again, sends the client on
// when the id belongs to another node, takes the session over, and then either replays the missed
// events or, when some are no longer kept, ends the session with `limit_reached`.
void RoomHub::handle_recover(const OutletPtr& o, const Request& r) {
    if (o->state.session) return send_done(o, proto::ev::connect_done, Result::not_allowed);
    Result failure = Result::success;
    auto user = authenticate(config_, r.text(proto::field::user), r.text(proto::field::token), failure);
    if (!user) return send_done(o, proto::ev::connect_done, failure);
    const std::string* id = r.text(proto::field::session);
    const std::int64_t ack = std::max<std::int64_t>(0, r.integer(proto::field::ack).value_or(0));
    if (!id) return send_done(o, proto::ev::connect_done, Result::bad_request);

    // A session made by another node is recovered there: the client is sent on.
    if (directory_) {
        const std::string node = RoomDirectory::node_of(*id);
        // An id without a node part is looked up here like one of this node's own.
        if (!node.empty() && node != directory_->node_id()) {
            const auto address = directory_->node_address(node);
            if (!address) return send_done(o, proto::ev::connect_done, Result::connection_error);
            // A node that stopped took its sessions with it.
            if (address->empty()) return send_done(o, proto::ev::connect_done, Result::not_found);
            return send_done(o, proto::ev::connect_done, Result::moved, json{{proto::field::node, *address}});
        }
    }

    std::lock_guard lock(mutex_);
    auto it = sessions_by_id_.find(*id);
    if (it == sessions_by_id_.end() || it->second->user != *user || it->second->ended)
        return send_done(o, proto::ev::connect_done, Result::not_found);
    auto s = it->second;

    // The service may not have noticed the old link die yet: the new one takes over.
    OutletPtr old_outlet = s->outlet;
    // Without an outlet `on_closed` has already told the room that the user paused, so only then
    // is a resumed event due.
    const bool was_paused = !old_outlet;
    s->outlet = o;
    // Outdates the timer that `on_closed` may have set; `expire` compares this number and does
    // nothing.
    ++s->epoch;
    o->state.session = s;
    // When this close comes round to `on_closed`, the session's outlet is already the new
    // connection, so the session is left alone.
    if (old_outlet) old_outlet->close(proto::close_reason::replaced);

    auto room = s->room;
    if (!room) {
        std::uint64_t cseq = s->last_cseq;
        send_done(o, proto::ev::connect_done, Result::restored, json{{proto::field::cseq, cseq}});
        return;
    }
    bool restored = false;
    {
        std::lock_guard room_lock(room->mutex);
        Member* m = find_member(*room, s.get());
        // With an empty history nothing is waiting, so the first kept number is the next one to be
        // given out.
        const std::uint64_t first_kept = room->history.empty() ? room->next_seq : room->history.front().seq;
        // Everything up to the member's confirmed point was received (or predates its
        // subscription); the client may have seen more than it confirmed.
        const std::uint64_t from =
            m ? std::max(m->ack, std::min<std::uint64_t>(static_cast<std::uint64_t>(ack), room->next_seq - 1)) : 0;
        // The replay must start without a gap. Say `next_seq` is 11, the history holds 6 to 10 and
        // the member's ack is 4. A client ack of 5 gives `from` 5, and 6 to 10 are sent; a client
        // ack of 4 needs event 5, which is gone, so the seat ends. A client ack of 99 is cut to
        // 10.
        if (m && from + 1 >= first_kept) {
            restored = true;
            m->outlet = o;
            m->ack = from;
            for (const auto& other : room->members)
                if (other.outlet && other.outlet != o) {
                    o->follow(*other.outlet);
                    break;
                }
            o->state.room = room;
            // Sent before the replay, so the client knows that it is restored, and how far its own
            // chats got, before missed events arrive.
            send_done(o, proto::ev::connect_done, Result::restored, json{{proto::field::cseq, s->last_cseq}});
            // Everything it missed, in order, before anything new.
            if (m->subscribed) {
                // The room's mutex is still held, so no new chat can slip in between the replayed
                // events.
                for (const auto& e : room->history)
                    if (e.seq > from && e.meant_for(s.get())) o->send(e.frame);
            }
            if (was_paused) {
                const std::uint64_t seq = room->next_seq++;
                publish_room_locked(*room, member_event(proto::ev::user_resumed, *room, s->user, seq), seq, s.get());
            }
        }
    }
    if (!restored) {
        // The events it missed are no longer kept, so a recovery would lose some: end the seat.
        s->outlet = nullptr;
        // Leaves this connection open but signed out, so the client can send a fresh connect on
        // it.
        o->state.session = nullptr;
        end_session_locked(s);
        send_done(o, proto::ev::connect_done, Result::limit_reached);
    }
}

void RoomHub::handle_set_recovery(const OutletPtr& o, const Request& r) {
    auto seconds = r.integer(proto::field::seconds);
    if (!seconds) return send_op_failed(o, r.op, Result::bad_request);
    std::lock_guard lock(mutex_);
    // Takes effect when the link next drops, since `on_closed` reads the value then. With 0 the
    // session ends together with its link. Success is not answered.
    o->state.session->recovery_seconds = clamp_seconds(*seconds, config_.max_recovery_seconds);
}

void RoomHub::handle_disconnect(const OutletPtr& o, const Request&) {
    {
        std::lock_guard lock(mutex_);
        auto s = o->state.session;
        // A connection whose session was taken over by a recovery must not end it, so only the
        // current outlet may.
        if (s->outlet == o) end_session_locked(s);
    }
    // With the state cleared first, the `on_closed` that follows the close finds no session and
    // returns.
    o->state.session = nullptr;
    o->state.room = nullptr;
    o->close(proto::close_reason::disconnected);
}

// A lost link does not end a session with recovery time left: the seat stays, the room is told
// that the user paused, and a timer ends the session unless `handle_recover` comes first.
void RoomHub::on_closed(const OutletPtr& o) {
    auto s = o->state.session;
    o->state.session = nullptr;
    o->state.room = nullptr;
    if (!s) return;
    std::lock_guard lock(mutex_);
    if (s->ended || s->outlet != o) return;  // replaced by a recovery or ended already
    s->outlet = nullptr;
    if (s->recovery_seconds <= 0) {
        end_session_locked(s);
        return;
    }
    // Each pause gets its own number. The first close makes it 1 and its timer carries 1; a
    // recovery makes it 2 and a second close 3. When the first timer fires it sees 3 and leaves
    // the session to the later timer.
    const std::uint64_t epoch = ++s->epoch;
    if (auto room = s->room) {
        std::lock_guard room_lock(room->mutex);
        if (Member* m = find_member(*room, s.get())) {
            // The member stays in the room without an outlet. Its ack no longer moves if it is
            // subscribed, which keeps later events in the history for its return.
            m->outlet = nullptr;
            const std::uint64_t seq = room->next_seq++;
            publish_room_locked(*room, member_event(proto::ev::user_paused, *room, s->user, seq), seq, s.get());
        }
    }
    // The timer holds no ownership, so a session ended early is not kept in memory until the timer
    // fires.
    std::weak_ptr<UserSession> weak = s;
    schedule_(std::chrono::seconds(s->recovery_seconds), [this, weak, epoch] { expire(weak, epoch); });
}

void RoomHub::expire(const std::weak_ptr<UserSession>& weak, std::uint64_t epoch) {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(mutex_);
    if (s->ended || s->outlet || s->epoch != epoch) return;
    end_session_locked(s);
}

// Ends a session for good; needs `mutex_` and may be called twice. The room is left first, because
// that step still uses the session's room. The outlet is only forgotten, not closed, so a caller
// that wants to close it copies it beforehand.
void RoomHub::end_session_locked(const std::shared_ptr<UserSession>& s) {
    if (s->ended) return;
    leave_room_locked(s);
    s->ended = true;
    s->outlet = nullptr;
    // The entry is erased only when it is this very session, so that a newer session of the same
    // user would not be thrown out with it.
    if (auto it = sessions_by_id_.find(s->id); it != sessions_by_id_.end() && it->second == s)
        sessions_by_id_.erase(it);
    if (auto it = sessions_by_user_.find(s->user); it != sessions_by_user_.end() && it->second == s)
        sessions_by_user_.erase(it);
}

// ---- rooms --------------------------------------------------------------------------

namespace {

// A property table of texts within the limits, or nullopt.
std::optional<std::map<std::string, std::string, std::less<>>> read_properties(const RoomServerConfig& config,
                                                                                const json& j) {
    // All or nothing: a single bad entry refuses the table. An empty object passes and gives an
    // empty table, which `handle_join_props` then refuses itself.
    if (!j.is_object() || j.size() > config.max_properties) return std::nullopt;
    std::map<std::string, std::string, std::less<>> out;
    for (auto& [k, v] : j.items()) {
        if (!v.is_string() || k.size() > config.max_property_key_bytes) return std::nullopt;
        const auto& text = v.get_ref<const std::string&>();
        if (text.size() > config.max_property_value_bytes) return std::nullopt;
        out.emplace(k, text);
    }
    return out;
}

}  // namespace

std::shared_ptr<Room> RoomHub::find_room_locked(std::string_view id) const {
    auto it = rooms_by_id_.find(std::string(id));
    if (it == rooms_by_id_.end() || it->second->removed) return nullptr;
    return it->second;
}

// Checks the request and fills in the room before locking, then enters it in the tables only once
// the index has accepted it. A failure on the way therefore leaves no room behind on this node.
void RoomHub::handle_create_room(const OutletPtr& o, const Request& r) {
    const auto& s = o->state.session;
    const std::string* name = r.text(proto::field::name);
    const std::string* owner = r.text(proto::field::owner);
    auto max_users = r.integer(proto::field::max_users);
    auto cleanup = r.integer(proto::field::cleanup);
    const json* props = r.value(proto::field::properties);
    const auto fail = [&](Result res) { send_done(o, proto::ev::create_room_done, res); };

    if (!name || name->size() > config_.max_name_bytes || !max_users || !cleanup) return fail(Result::bad_request);
    if (*max_users < 1 || *max_users > config_.max_room_users) return fail(Result::bad_request);
    // A room is owned by the user who creates it; naming someone else is refused.
    if (owner && !owner->empty() && *owner != s->user) return fail(Result::not_allowed);

    auto room = std::make_shared<Room>();
    if (props && !props->is_null()) {
        auto table = read_properties(config_, *props);
        if (!table) return fail(Result::bad_request);
        room->properties = std::move(*table);
        room->has_properties = true;
    }
    room->name = *name;
    room->owner = s->user;
    room->max_users = static_cast<int>(*max_users);
    room->cleanup_seconds = clamp_seconds(*cleanup, config_.max_cleanup_seconds);

    std::lock_guard lock(mutex_);
    // The reference points into the map and must not be used after `schedule_cleanup_locked`,
    // which can remove the room and, through `remove_room_locked`, erase this entry.
    int& owned = rooms_owned_[s->user];
    if (owned >= config_.rooms_per_user) return fail(Result::limit_reached);
    // The id is drawn anew should it already be in use on this node.
    do {
        room->id = new_id(8, "r");
    } while (rooms_by_id_.count(room->id));
    // A room no other node can find would never see a random opponent.
    if (directory_ && directory_->publish_room(directory_record_locked(*room)) != RoomDirectory::Outcome::done)
        return fail(Result::connection_error);
    ++owned;
    // The counter only rises, so walking `rooms_by_order_` goes from the oldest room to the
    // newest.
    room->order = ++room_counter_;
    rooms_by_order_[room->order] = room;
    rooms_by_id_[room->id] = room;
    schedule_cleanup_locked(room);  // empty until someone joins
    send_done(o, proto::ev::create_room_done, Result::success, json{{proto::field::room, room_json(*room)}});
}

// Seats a user and tells the others. The caller holds `mutex_` and has made sure that the user
// sits nowhere, that a seat is free and, with a directory, that the index has granted it.
void RoomHub::seat_locked(const OutletPtr& o, const std::shared_ptr<UserSession>& s,
                          const std::shared_ptr<Room>& room) {
    ++room->empty_epoch;  // cancels a pending clean-up
    // `members` is changed only with both mutexes held, so reading who is seated is sound under
    // either one. Code that holds only `mutex_`, such as the capacity checks, relies on this.
    std::lock_guard room_lock(room->mutex);
    // One thread then reads and writes the whole room.
    for (const auto& other : room->members)
        if (other.outlet) {
            o->follow(*other.outlet);
            break;
        }
    Member m;
    m.session = s;
    m.outlet = o;
    // The member starts at the present: with `next_seq` 8 its ack is 7, and its own joined event
    // takes 8. Nothing from before its arrival is ever replayed to it.
    m.ack = room->next_seq - 1;
    room->members.push_back(std::move(m));
    s->room = room;
    o->state.room = room;
    const std::uint64_t seq = room->next_seq++;
    publish_room_locked(*room, member_event(proto::ev::user_joined, *room, s->user, seq), seq, s.get());
}

// Joins by id. A room of another node is never seated here; the reply names that node's address
// instead. For this node's rooms the cheap local checks come first and the claim in the shared
// index last.
void RoomHub::handle_join_room(const OutletPtr& o, const Request& r) {
    const auto& s = o->state.session;
    const std::string* id = r.text(proto::field::room);
    if (!id) return send_done(o, proto::ev::join_room_done, Result::bad_request);
    std::lock_guard lock(mutex_);
    if (directory_) {
        // A room of another node is joined there: the client is sent on.
        const json just_id{{proto::field::room, {{proto::field::id, *id}}}};
        const std::string node = RoomDirectory::node_of(*id);
        if (node != directory_->node_id()) {
            if (s->room) return send_done(o, proto::ev::join_room_done, Result::not_allowed, just_id);
            // An id without a node part gives "", which is answered as not found without asking
            // the index.
            const auto address = node.empty() ? std::optional<std::string>("") : directory_->node_address(node);
            if (!address) return send_done(o, proto::ev::join_room_done, Result::connection_error, just_id);
            if (address->empty()) return send_done(o, proto::ev::join_room_done, Result::not_found, just_id);
            json moved = just_id;
            moved[proto::field::node] = *address;
            return send_done(o, proto::ev::join_room_done, Result::moved, std::move(moved));
        }
    }
    auto room = find_room_locked(*id);
    const json desc = room ? room_json(*room) : json{{proto::field::id, *id}};
    if (!room) {
        // The index may still list a room this node let go while it was away.
        if (directory_) directory_->remove_room(*id);
        return send_done(o, proto::ev::join_room_done, Result::not_found, json{{proto::field::room, desc}});
    }
    // Asking again for the room the user already sits in succeeds without taking a second seat.
    if (s->room == room) return send_done(o, proto::ev::join_room_done, Result::success, json{{proto::field::room, desc}});
    if (s->room) return send_done(o, proto::ev::join_room_done, Result::not_allowed, json{{proto::field::room, desc}});
    if (static_cast<int>(room->members.size()) >= room->max_users)
        return send_done(o, proto::ev::join_room_done, Result::room_full, json{{proto::field::room, desc}});
    if (Result failure = Result::success; directory_ && !claim_seat_locked(*room, s->user, failure))
        return send_done(o, proto::ev::join_room_done, failure, json{{proto::field::room, desc}});
    // Nothing between the claim and this point can refuse the user, so a claimed seat always gets
    // its member.
    seat_locked(o, s, room);
    send_done(o, proto::ev::join_room_done, Result::success, json{{proto::field::room, desc}});
}

void RoomHub::handle_join_props(const OutletPtr& o, const Request& r) {
    const auto& s = o->state.session;
    const json* props = r.value(proto::field::properties);
    auto wanted = props ? read_properties(config_, *props) : std::nullopt;
    // An empty table would match every room that has properties, so it is refused.
    if (!wanted || wanted->empty()) return send_done(o, proto::ev::join_room_done, Result::bad_request);
    std::lock_guard lock(mutex_);
    if (s->room) return send_done(o, proto::ev::join_room_done, Result::not_allowed, json{{proto::field::room, room_json(*s->room)}});
    if (directory_) return join_props_across_nodes_locked(o, s, *wanted);
    // Oldest open room first; a room made without properties is never matched.
    for (auto& [order, room] : rooms_by_order_) {
        if (!room->has_properties || static_cast<int>(room->members.size()) >= room->max_users) continue;
        bool all = true;
        for (auto& [k, v] : *wanted) {
            auto it = room->properties.find(k);
            // The room may have more properties than were asked for: wanting mode=duel matches a
            // room with mode=duel and map=ice, but not one without mode.
            if (it == room->properties.end() || it->second != v) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        seat_locked(o, s, room);
        return send_done(o, proto::ev::join_room_done, Result::success, json{{proto::field::room, room_json(*room)}});
    }
    send_done(o, proto::ev::join_room_done, Result::not_found);
}

void RoomHub::handle_subscribe(const OutletPtr& o, const Request& r) {
    const auto& s = o->state.session;
    const std::string* id = r.text(proto::field::room);
    if (!id) return send_done(o, proto::ev::subscribe_done, Result::bad_request);
    std::lock_guard lock(mutex_);
    auto room = find_room_locked(*id);
    // Only a member hears the room.
    if (!room || s->room != room)
        return send_done(o, proto::ev::subscribe_done, room ? Result::not_allowed : Result::not_found,
                         json{{proto::field::room, *id}});
    {
        std::lock_guard room_lock(room->mutex);
        if (Member* m = find_member(*room, s.get()); m && !m->subscribed) {
            m->subscribed = true;
            // Listening starts now, so earlier events are not replayed. A repeated subscribe must
            // not come here, since moving the ack again would skip events that the client has not
            // confirmed.
            m->ack = room->next_seq - 1;
        }
    }
    send_done(o, proto::ev::subscribe_done, Result::success, json{{proto::field::room, *id}});
}

void RoomHub::handle_room_info(const OutletPtr& o, const Request& r) {
    const std::string* id = r.text(proto::field::room);
    if (!id) return send_done(o, proto::ev::room_info_done, Result::bad_request);
    std::lock_guard lock(mutex_);
    auto room = find_room_locked(*id);
    const json just_id{{proto::field::room, {{proto::field::id, *id}}}};
    if (!room) return send_done(o, proto::ev::room_info_done, Result::not_found, just_id);
    // Who sits in a room is its members' business.
    if (o->state.session->room != room) return send_done(o, proto::ev::room_info_done, Result::not_allowed, just_id);
    json users = json::array();
    // Includes members whose link is down, as they keep their seats while paused.
    for (const auto& m : room->members) users.push_back(m.session->user);
    send_done(o, proto::ev::room_info_done, Result::success,
              json{{proto::field::room, room_json(*room)}, {proto::field::owner, room->owner}, {proto::field::users, users}});
}

void RoomHub::handle_update_props(const OutletPtr& o, const Request& r) {
    const auto& s = o->state.session;
    const std::string* id = r.text(proto::field::room);
    const json* props = r.value(proto::field::properties);
    auto table = props ? read_properties(config_, *props) : std::nullopt;
    if (!id || !table) return send_done(o, proto::ev::update_props_done, Result::bad_request);
    std::lock_guard lock(mutex_);
    auto room = find_room_locked(*id);
    if (!room) return send_done(o, proto::ev::update_props_done, Result::not_found, json{{proto::field::room, *id}});
    if (s->room != room) return send_done(o, proto::ev::update_props_done, Result::not_allowed, json{{proto::field::room, *id}});
    // Works on a copy, so a refused update leaves the room as it was. Given keys replace or add;
    // the others stay, and none can be removed this way.
    auto merged = room->properties;
    for (auto& [k, v] : *table) merged[k] = v;
    // Two tables can each be within the limit and exceed it together: with a limit of 10, a room
    // with 8 properties cannot take 5 new ones.
    if (merged.size() > config_.max_properties)
        return send_done(o, proto::ev::update_props_done, Result::bad_request, json{{proto::field::room, *id}});
    room->properties = std::move(merged);
    // A room created without properties can be matched by `handle_join_props` from here on.
    room->has_properties = true;
    // Later matches on every node see the new values ("IsRoomFull"). When the
    // index is away the change reaches it with the node's next publication.
    if (directory_) directory_->publish_room(directory_record_locked(*room));
    send_done(o, proto::ev::update_props_done, Result::success, json{{proto::field::room, *id}});
}

// Gives up the session's seat; does nothing when it has none. The steps under the room's mutex are
// in order: erase the member, announce the departure, then hand vouchers to those who remain.
void RoomHub::leave_room_locked(const std::shared_ptr<UserSession>& s) {
    auto room = s->room;
    if (!room) return;
    s->room = nullptr;
    bool empty = false;
    {
        std::lock_guard room_lock(room->mutex);
        auto& ms = room->members;
        // Erased before the event is published, so the leaver's ack no longer holds back the
        // trimming of the history.
        ms.erase(std::remove_if(ms.begin(), ms.end(), [&](const Member& m) { return m.session == s; }), ms.end());
        const std::uint64_t seq = room->next_seq++;
        publish_room_locked(*room, member_event(proto::ev::user_left, *room, s->user, seq), seq, s.get());
        hand_out_vouchers_room_locked(*room, *s);
        empty = ms.empty();
        // Nobody is left who could recover, so the kept events are of no use. `next_seq` runs on,
        // and numbers are not used twice in a room.
        if (empty) {
            room->history.clear();
            room->history_bytes = 0;
        }
    }
    // A seat given up while the index is away is freed there with the node's next publication.
    if (directory_) directory_->release_seat(room->id, s->user);
    if (empty) schedule_cleanup_locked(room);
}

// Needs `mutex_` but not the room's mutex. Each call starts a new waiting period and outdates the
// one before.
void RoomHub::schedule_cleanup_locked(const std::shared_ptr<Room>& room) {
    const std::uint64_t epoch = ++room->empty_epoch;
    if (room->cleanup_seconds <= 0) {
        remove_room_locked(room);
        return;
    }
    std::weak_ptr<Room> weak = room;
    schedule_(std::chrono::seconds(room->cleanup_seconds), [this, weak, epoch] {
        auto r = weak.lock();
        if (!r) return;
        std::lock_guard lock(mutex_);
        // All three tests matter. If the room empties at epoch 5, a join makes it 6 and the next
        // departure 7; the timer of 5 then finds the room empty but must leave it to the timer of
        // 7, or the room would go too early.
        if (!r->removed && r->members.empty() && r->empty_epoch == epoch) remove_room_locked(r);
    });
}

// Takes the room out of the index and both tables; a second call does nothing. `room` must be the
// caller's own pointer, not the one stored in a table, because erasing the entry destroys that
// one.
void RoomHub::remove_room_locked(const std::shared_ptr<Room>& room) {
    if (room->removed) return;
    room->removed = true;
    if (directory_) directory_->remove_room(room->id);
    rooms_by_order_.erase(room->order);
    rooms_by_id_.erase(room->id);
    // Gives the owner back one of the rooms allowed by `rooms_per_user`, and drops the entry with
    // the last one.
    if (auto it = rooms_owned_.find(room->owner); it != rooms_owned_.end() && --it->second <= 0)
        rooms_owned_.erase(it);
}

// ---- chat ---------------------------------------------------------------------------

void RoomHub::publish_room_locked(Room& room, Frame frame, std::uint64_t seq, const UserSession* exclude,
                                  const UserSession* only) {
    // Needs the room's mutex and a `seq` just taken from `next_seq`, so entries are kept in rising
    // order. `exclude` leaves one session out, and `only` addresses a single one.
    HistoryEntry entry{seq, std::move(frame), exclude, only};
    for (auto& m : room.members) {
        if (!entry.meant_for(m.session.get())) continue;
        // A subscriber without an outlet matches neither branch: nothing is sent and its ack
        // stands still, so the entry waits in the history for `handle_recover`.
        if (m.subscribed && m.outlet) {
            m.outlet->send(entry.frame);
        } else if (!m.subscribed) {
            m.ack = seq;  // not listening: nothing to replay for it
        }
    }
    room.history_bytes += entry.frame->size();
    room.history.push_back(std::move(entry));
    trim_history_room_locked(room);
}

// Gives each remaining member a voucher made out in that member's name about the leaver. Without a
// voucher key none are issued. The caller has already erased the leaver, who therefore gets none.
void RoomHub::hand_out_vouchers_room_locked(Room& room, const UserSession& leaver) {
    if (config_.voucher_key.empty()) return;
    const std::vector<std::string> keys(proto::departure::record_keys.begin(), proto::departure::record_keys.end());
    for (const auto& m : room.members) {
        const auto voucher = protocol::make_voucher(m.session->user, std::string(proto::departure::record_database),
                                                    leaver.user, "", keys, unix_now(), proto::departure::voucher_seconds);
        // Each voucher uses up a number that only its receiver sees, so the other members find
        // gaps in the seq, which do not mean that an event was lost.
        const std::uint64_t seq = room.next_seq++;
        json j = event(proto::ev::voucher);
        j[proto::field::room] = room.id;
        j[proto::field::user] = leaver.user;
        j[proto::field::voucher] = protocol::issue_voucher(voucher, config_.voucher_key);
        j[proto::field::seq] = seq;
        publish_room_locked(room, make_frame(j), seq, nullptr, m.session.get());
    }
}

// Drops what all members have confirmed, from the oldest on. With acks 5 and 8, entries up to 5
// go; with no members everything goes. The byte limit goes further and drops unconfirmed entries
// too, after which a member that is too far behind can no longer recover.
void RoomHub::trim_history_room_locked(Room& room) {
    std::uint64_t keep_after = room.next_seq - 1;
    for (const auto& m : room.members) keep_after = std::min(keep_after, m.ack);
    while (!room.history.empty() &&
           (room.history.front().seq <= keep_after || room.history_bytes > config_.history_bytes)) {
        room.history_bytes -= room.history.front().frame->size();
        room.history.pop_front();
    }
}

// The slow path for chats that `read_quick_chat` did not take. The decoded text is written as a
// literal again, so both paths end in the same relay.
void RoomHub::handle_chat(const OutletPtr& o, const Request& r) {
    const std::string* text = r.text(proto::field::text);
    if (!text || text->size() > config_.max_chat_bytes) return send_op_failed(o, r.op, Result::bad_request);
    std::string literal;
    append_json_string(literal, *text);
    relay_chat(o, literal, r.integer(proto::field::cseq), r.integer(proto::field::ack));
}

// Numbers a chat and sends it to the subscribed members, the sender included. It takes only the
// room's mutex, so chats in different rooms do not wait for each other. `text_literal` goes into
// the frame unchanged and must be a complete, valid JSON string with its quotes.
void RoomHub::relay_chat(const OutletPtr& o, std::string_view text_literal, std::optional<std::int64_t> cseq,
                         std::optional<std::int64_t> ack) {
    const auto& s = o->state.session;
    const auto& room = o->state.room;
    if (!s || !room) return send_op_failed(o, proto::op::chat, Result::not_allowed);

    std::lock_guard room_lock(room->mutex);
    Member* m = find_member(*room, s.get());
    // A connection can still point at a room its session has left, or at a session that a newer
    // connection took over; the member's own record decides.
    if (!m || m->outlet != o) return send_op_failed(o, proto::op::chat, Result::not_allowed);
    // The ack never goes back and never passes the last number given out: with `next_seq` 11 and
    // an ack of 7, a client sending 5 leaves 7 and one sending 50 gives 10.
    if (ack && *ack > 0) m->ack = std::max(m->ack, std::min<std::uint64_t>(*ack, room->next_seq - 1));
    if (cseq) {
        // A chat resent after a recovery that the service already relayed.
        if (*cseq <= 0 || static_cast<std::uint64_t>(*cseq) <= s->last_cseq) return;
        // With 5 stored, a chat numbered 4 or 5 is dropped without a reply, while 6 or 9 is
        // relayed; gaps are allowed. Chats without a number are not checked for repeats.
        s->last_cseq = static_cast<std::uint64_t>(*cseq);
    }
    const std::uint64_t seq = room->next_seq++;
    // The sender is the authenticated user of this connection, whatever the frame says.
    auto frame = std::make_shared<std::string>();
    frame->reserve(64 + room->id.size() + s->user.size() + text_literal.size());
    *frame += R"({"ev":"chat","room":)";
    append_json_string(*frame, room->id);
    *frame += R"(,"seq":)";
    *frame += std::to_string(seq);
    *frame += R"(,"sender":)";
    append_json_string(*frame, s->user);
    *frame += R"(,"text":)";
    *frame += text_literal;
    frame->push_back('}');
    publish_room_locked(*room, std::move(frame), seq, nullptr);
}

// Lets a client that only listens confirm events, and tells it the number of its last relayed
// chat, or 0 when it sits in no room.
void RoomHub::handle_ping(const OutletPtr& o, const Request& r) {
    std::uint64_t cseq = 0;
    const auto& s = o->state.session;
    if (s && o->state.room) {
        auto& room = *o->state.room;
        std::lock_guard room_lock(room.mutex);
        cseq = s->last_cseq;
        if (auto ack = r.integer(proto::field::ack); ack && *ack > 0) {
            if (Member* m = find_member(room, s.get()); m && m->outlet == o) {
                m->ack = std::max(m->ack, std::min<std::uint64_t>(*ack, room.next_seq - 1));
                // Trimmed at once, as no event is published here that would do it.
                trim_history_room_locked(room);
            }
        }
    }
    json j = event(proto::ev::pong);
    j[proto::field::cseq] = cseq;
    o->send(make_frame(j));
}

// ---- several nodes ------------------------------------------------------------------

std::string RoomHub::new_id(std::size_t random_bytes, std::string_view prefix) const {
    // For a room, 8 bytes and the prefix "r" give an "r" and 16 hex digits, followed by "." and
    // the node id when there is a directory.
    std::string id = std::string(prefix) + random_hex(random_bytes);
    return directory_ ? directory_->tag(std::move(id)) : id;
}

DirectoryRoom RoomHub::directory_record_locked(const Room& room) const {
    DirectoryRoom d;
    d.id = room.id;
    d.owner = room.owner;
    d.max_users = room.max_users;
    d.has_properties = room.has_properties;
    d.properties = room.properties;
    // Paused members are listed too, so their seats stay taken in the index.
    for (const auto& m : room.members) d.members.push_back(m.session->user);
    return d;
}

// Asks the index for a seat; `failure` is set only when the answer is false. Needs `mutex_`, since
// the record it may publish is read from the room.
bool RoomHub::claim_seat_locked(Room& room, const std::string& user, Result& failure) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (directory_->claim_seat(room.id, user)) {
            case RoomDirectory::Outcome::done: return true;
            case RoomDirectory::Outcome::full: failure = Result::room_full; return false;
            case RoomDirectory::Outcome::unavailable: failure = Result::connection_error; return false;
            case RoomDirectory::Outcome::missing:
                // The index lost this room (Redis restarted and this node has not
                // published it again yet): publish it now, then claim.
                if (directory_->publish_room(directory_record_locked(room)) != RoomDirectory::Outcome::done) {
                    failure = Result::connection_error;
                    return false;
                }
                // Publishing writes the seats of present members only, and this user is not one
                // yet, so the claim has to be made a second time. If the room is missing again,
                // the loop ends in a connection error.
                break;
        }
    }
    failure = Result::connection_error;
    return false;
}

void RoomHub::join_props_across_nodes_locked(const OutletPtr& o, const std::shared_ptr<UserSession>& s,
                                             const std::map<std::string, std::string, std::less<>>& wanted) {
    // The index takes the seat for this user in one step, whichever node the room
    // is on; a room of this node that the index still listed but the node no
    // longer holds is struck off and the search runs again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto match = directory_->reserve_by_properties(s->user, wanted);
        if (!match) return send_done(o, proto::ev::join_room_done, Result::connection_error);
        if (match->room.empty()) return send_done(o, proto::ev::join_room_done, Result::not_found);
        // The seat is already promised to this user there; the client still has to join that room
        // at the address given.
        if (match->node != directory_->node_id()) {
            return send_done(o, proto::ev::join_room_done, Result::moved,
                             json{{proto::field::room, {{proto::field::id, match->room}}},
                                  {proto::field::node, match->address}});
        }
        auto room = find_room_locked(match->room);
        if (!room) {
            directory_->remove_room(match->room);
            continue;
        }
        if (static_cast<int>(room->members.size()) >= room->max_users) {
            // The index counted a seat this node does not see free: set it right.
            directory_->publish_room(directory_record_locked(*room));
            continue;
        }
        // No call to `claim_seat_locked` is needed here, because the reservation already holds the
        // seat.
        seat_locked(o, s, room);
        return send_done(o, proto::ev::join_room_done, Result::success, json{{proto::field::room, room_json(*room)}});
    }
    // Four stale answers in a row are reported as if no room matched, which keeps the time spent
    // under `mutex_` bounded.
    send_done(o, proto::ev::join_room_done, Result::not_found);
}

// Ends a session because its user signed in on another node. An unknown id, or one that belongs to
// a different user, is ignored. The outlet is copied before the session forgets it and closed once
// the lock is released.
void RoomHub::end_session_signed_in_elsewhere(const std::string& user, const std::string& session) {
    OutletPtr outlet;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_by_id_.find(session);
        if (it == sessions_by_id_.end() || it->second->user != user || it->second->ended) return;
        auto s = it->second;
        outlet = s->outlet;
        end_session_locked(s);
    }
    if (outlet) outlet->close(proto::close_reason::replaced);
}

// Rebuilds this node's part of the index. `mutex_` is held throughout, so no room or seat can
// change between the clearing and the last publication; chat goes on, as it needs only the room's
// mutex.
void RoomHub::republish_rooms() {
    std::lock_guard lock(mutex_);
    if (!directory_) return;
    directory_->forget_own_rooms();
    for (const auto& [id, room] : rooms_by_id_) {
        if (room->removed) continue;
        // Stops at the first failure rather than trying the remaining rooms against an index that
        // does not answer.
        if (directory_->publish_room(directory_record_locked(*room)) != RoomDirectory::Outcome::done) return;
    }
}

// Empties the tables without telling the rooms or the index, and then closes the links outside the
// lock. A second call, as from the destructor, finds nothing left to do.
void RoomHub::shutdown() {
    std::vector<OutletPtr> outlets;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : sessions_by_id_) {
            if (s->outlet) outlets.push_back(s->outlet);
            s->outlet = nullptr;
            s->room = nullptr;
            // The flag makes a later `on_closed` or `expire` for this session return early;
            // `removed` below does the same for clean-up timers.
            s->ended = true;
        }
        for (auto& [id, room] : rooms_by_id_) {
            std::lock_guard room_lock(room->mutex);
            room->members.clear();
            room->history.clear();
            room->removed = true;
        }
        sessions_by_id_.clear();
        sessions_by_user_.clear();
        rooms_by_id_.clear();
        rooms_by_order_.clear();
        rooms_owned_.clear();
    }
    for (auto& o : outlets) o->close(proto::close_reason::server_stopping);
}

// Counts empty rooms that are still waiting for their clean-up as well.
std::size_t RoomHub::room_count() const {
    std::lock_guard lock(mutex_);
    return rooms_by_id_.size();
}

}  // namespace rooms
