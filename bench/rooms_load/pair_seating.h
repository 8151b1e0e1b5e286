#pragma once
// How a load client meets its partner: after it connects, it joins by the
// property {pair: "p<i>"}; the pair's first player creates the room when there
// is none yet and joins it then; once in, it subscribes to the room's events.
// Shared by the room service's load and chaos drivers: it only decides what to
// send next on each reply, the driver sends it on its own link.
#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

namespace bench {

class PairSeating {
public:
    enum class Step {
        send,     // send `frame`
        seated,   // subscribed: the client is in its room
        moved,    // the room lives on another node: go to `node` and rejoin `room` there
        refused,  // `why` names what failed
        other,    // not a seating reply (a pong, say): the driver's own business
    };
    struct Reply {
        Step step = Step::other;
        std::string frame;
        std::string why;
        std::string node, room;
    };

    PairSeating(int pair, char role) : id_(client_id(pair, role)), pair_(pair), role_(role) {}

    // "p00042a": the user name of pair 42's first player ('b' the second).
    static std::string client_id(int pair, char role) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "p%05d%c", pair, role);
        return buf;
    }
    const std::string& id() const { return id_; }

    // The first frame on a new link.
    std::string connect_frame(const std::string& session_key) const {
        const auto token = protocol::issue_session_token(id_, std::time(nullptr) + 3600, session_key);
        return nlohmann::json{{"op", "connect"}, {"user", id_}, {"token", token}}.dump();
    }
    // After a move: the next link joins this room by its id instead of by properties.
    void rejoin(std::string room) { rejoin_ = std::move(room); }

    Reply on_reply(const nlohmann::json& j) {
        using nlohmann::json;
        const std::string ev = j.value("ev", "");
        const int result = j.value("result", -1);
        const json props{{"pair", "p" + std::to_string(pair_)}};
        if (ev == "connect_done") {
            if (result != 0) return refused("connect refused");
            if (!rejoin_.empty()) return send(json{{"op", "join_room"}, {"room", std::exchange(rejoin_, {})}});
            return send(json{{"op", "join_props"}, {"properties", props}});
        }
        if (ev == "join_room_done") {
            if (result == protocol::rooms::code(protocol::rooms::Result::moved)) {
                Reply r = reply(Step::moved);
                r.node = j.value("node", "");
                if (j.contains("room") && j["room"].is_object()) r.room = j["room"].value("id", "");
                return r;
            }
            if (result == 0) {
                room_id = j["room"].value("id", "");
                return send(json{{"op", "subscribe"}, {"room", room_id}});
            }
            if (role_ == 'a' && !created_) {
                created_ = true;
                return send(json{{"op", "create_room"}, {"name", id_ + "room"}, {"owner", id_}, {"max_users", 2},
                                 {"properties", props}, {"cleanup", 20}});
            }
            return refused("no room to join");
        }
        if (ev == "create_room_done") {
            if (result != 0) return refused("create refused");
            return send(json{{"op", "join_props"}, {"properties", props}});
        }
        if (ev == "subscribe_done") return result == 0 ? reply(Step::seated) : refused("subscribe refused");
        return reply(Step::other);
    }

    std::string room_id;  // the room joined, once joined

private:
    static Reply reply(Step step) {
        Reply r;
        r.step = step;
        return r;
    }
    static Reply send(const nlohmann::json& frame) {
        Reply r = reply(Step::send);
        r.frame = frame.dump();
        return r;
    }
    static Reply refused(const char* why) {
        Reply r = reply(Step::refused);
        r.why = why;
        return r;
    }

    std::string id_;
    int pair_;
    char role_;
    bool created_ = false;
    std::string rejoin_;
};

}  // namespace bench
