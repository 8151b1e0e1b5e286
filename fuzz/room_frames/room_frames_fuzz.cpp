// Frames of the room service from several connections at once, in any order,
// with drops, reconnections and the service's timers in between, as the
// WebSocket layer hands them to the hub. Checks that every frame the service
// sends is a JSON event, that room events reach each connection in rising
// order, and that the fast chat reader agrees with the full JSON reader.
//
// Input, one item a line:
//   N<frame>     connection N (0-3) sends <frame>; "$T0".."$T3" in it become
//                valid session tokens of users u0..u3, "$TX" an expired one,
//                "$R0" and "$R1" the ids of the last two rooms the service
//                named, "$S0".."$S3" connection N's recovery session
//   !close N     connection N drops          !open N   it connects again
//   !timers      the timers due so far run (clean-up, recovery allowance)
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"
#include "server/rooms/room_hub.h"

namespace {

using nlohmann::json;
namespace proto = protocol::rooms;

const std::string kSessionKey = "fuzz-session-key-0123456789abcdef";

// Ids the service handed out, for the fuzzer to use in later frames.
struct Names {
    std::string rooms[2];
    std::string sessions[4];
};
Names g_names;

class FuzzOutlet final : public rooms::Outlet {
public:
    explicit FuzzOutlet(std::size_t index) : index(index) {}

    void send(std::shared_ptr<const std::string> frame) override {
        const json j = json::parse(*frame, nullptr, false);
        fuzz::check(j.is_object() && j.contains("ev") && j["ev"].is_string(), "the service sends events: " + *frame);
        if (j.contains("room") && j["room"].is_object() && j["room"].contains("id")) {
            g_names.rooms[1] = std::move(g_names.rooms[0]);
            g_names.rooms[0] = j["room"]["id"].get<std::string>();
        }
        if (j["ev"] == "connect_done" && j.contains("session")) g_names.sessions[index] = j["session"].get<std::string>();
        if (j.contains("seq") && j.contains("room") && j["room"].is_string()) {
            auto& last = last_seq[j["room"].get<std::string>()];
            const auto seq = j["seq"].get<std::uint64_t>();
            fuzz::check(seq > last, "room events arrive in rising order: " + *frame);
            last = seq;
        }
    }
    void close(std::string_view) override { closed = true; }

    std::size_t index;
    bool closed = false;
    std::map<std::string, std::uint64_t> last_seq;
};

// What read_quick_chat accepts must mean the same to the full JSON reader.
void check_quick_chat(std::string_view frame) {
    rooms::QuickChat quick;
    if (!rooms::read_quick_chat(frame, quick)) return;
    const json j = json::parse(frame, nullptr, false);
    const std::string shown(frame);
    fuzz::check(j.is_object(), "a quick chat is a JSON object: " + shown);
    fuzz::check(j.value("op", "") == "chat", "a quick chat has op chat: " + shown);
    const json text = json::parse(quick.text_literal, nullptr, false);
    fuzz::check(text.is_string() && j.contains("text") && j["text"] == text, "a quick chat's text is the frame's: " + shown);
    for (const auto& [key, value] : j.items())
        fuzz::check(key == "op" || key == "text" || key == "cseq" || key == "ack", "a quick chat has no other field");
    if (quick.cseq) fuzz::check(j["cseq"] == *quick.cseq, "a quick chat's cseq is the frame's");
    if (quick.ack) fuzz::check(j["ack"] == *quick.ack, "a quick chat's ack is the frame's");
}

std::string with_names(std::string frame, const std::array<std::string, 5>& tokens) {
    const std::pair<std::string_view, const std::string*> names[] = {
        {"$T0", &tokens[0]}, {"$T1", &tokens[1]}, {"$T2", &tokens[2]}, {"$T3", &tokens[3]},
        {"$TX", &tokens[4]}, {"$R0", &g_names.rooms[0]}, {"$R1", &g_names.rooms[1]},
        {"$S0", &g_names.sessions[0]}, {"$S1", &g_names.sessions[1]}, {"$S2", &g_names.sessions[2]},
        {"$S3", &g_names.sessions[3]}};
    for (const auto& [mark, value] : names)
        for (auto pos = frame.find(mark); pos != std::string::npos; pos = frame.find(mark, pos + value->size()))
            frame.replace(pos, mark.size(), *value);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    static const std::array<std::string, 5> tokens = [] {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        std::array<std::string, 5> t;
        for (int i = 0; i < 4; ++i)
            t[i] = protocol::issue_session_token("u" + std::to_string(i), now + 86400, kSessionKey);
        t[4] = protocol::issue_session_token("u0", now - 10, kSessionKey);
        return t;
    }();

    rooms::RoomServerConfig config;
    config.session_key = kSessionKey;
    config.default_recovery_seconds = 0;
    g_names = {};
    std::vector<std::function<void()>> timers;
    rooms::RoomHub hub(config, [&timers](std::chrono::milliseconds, std::function<void()> f) {
        timers.push_back(std::move(f));
    });

    std::array<std::shared_ptr<FuzzOutlet>, 4> conns;
    auto open = [&](std::size_t n) {
        conns[n] = std::make_shared<FuzzOutlet>(n);
        hub.on_open(conns[n]);
    };
    auto drop = [&](std::size_t n) {
        if (!conns[n]) return;
        auto c = std::move(conns[n]);
        hub.on_closed(c);
    };
    for (std::size_t n = 0; n < conns.size(); ++n) open(n);

    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line == "!timers") {
            auto due = std::move(timers);
            timers.clear();
            for (auto& f : due) f();
            continue;
        }
        const bool closing = line.size() == 8 && line.starts_with("!close ");
        const bool opening = line.size() == 7 && line.starts_with("!open ");
        if (closing || opening) {
            const std::size_t n = static_cast<std::size_t>(line.back() - '0');
            if (n >= conns.size()) continue;
            drop(n);
            if (opening) open(n);
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(line[0] - '0');
        if (n >= conns.size() || !conns[n]) continue;
        const std::string frame = with_names(line.substr(1), tokens);
        // The WebSocket layer passes on only whole UTF-8 text frames within the limit.
        if (frame.size() > config.max_frame_bytes || !fuzz::valid_utf8(frame)) continue;
        check_quick_chat(frame);
        hub.on_frame(conns[n], frame);
        for (std::size_t k = 0; k < conns.size(); ++k)
            if (conns[k] && conns[k]->closed) drop(k);
    }
    for (std::size_t n = 0; n < conns.size(); ++n) drop(n);
    auto due = std::move(timers);
    for (auto& f : due) f();
    hub.shutdown();
    return 0;
}
