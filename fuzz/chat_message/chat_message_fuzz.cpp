// Chat texts of an online match as they arrive from the other device through
// the room service: read by the game's tolerant reader, and checked against a
// full JSON reader and against the game's own message builders.
//
// The first byte chooses the mode:
//   even  the rest is a received text (bit 1 of the byte: it is the opponent's)
//   odd   the rest gives numbers for every message the game builds; each built
//         message must read back as the action it describes
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "online/chat_fields.h"
#include "online/game_messages.h"

namespace {

using nlohmann::json;

// The first checks run on any bytes at all, even oversized or broken UTF-8. The comparison with
// the full JSON reader comes last, behind the size and encoding test.
void check_received(std::string_view text, bool from_opponent) {
    const auto fields = online::parse_chat_fields(text);
    const auto chat = online::read_chat(text, from_opponent);
    fuzz::check(chat.has_value() == fields.has_value(), "a text is read as a message exactly when it is an object");
    if (chat) {
        for (const auto& action : chat->actions) {
            std::visit(
                [](const auto& a) {
                    // Visiting covers every kind of action. Those without a position member
                    // compile to an empty body, so a new action type with a position is checked
                    // without a change here.
                    if constexpr (requires { a.position; })
                        fuzz::check(std::isfinite(a.position.x) && std::isfinite(a.position.y) &&
                                        std::isfinite(a.position.z),
                                    "a position read from the wire is finite");
                },
                action);
        }
        if (!from_opponent) fuzz::check(chat->actions.empty(), "the local user's own echo asks for nothing");
    }
    // The room service passes only UTF-8 texts within its limit.
    if (text.size() > online::kMaxChatTextBytes || !fuzz::valid_utf8(text)) return;
    // With exceptions off, bad JSON gives a discarded value, for which is_object() is false, so
    // malformed text and a non-object such as [1] both require empty fields.
    const json j = json::parse(text, nullptr, false);
    fuzz::check(fields.has_value() == j.is_object(),
                "the tolerant reader takes a text exactly when a JSON reader finds one object in it");
    if (!fields) return;
    // On a repeated key the JSON reader keeps the last value, so {"a":"1","a":"2"} requires
    // find("a") to give 2. Members that are not strings are not compared.
    for (const auto& [key, value] : j.items()) {
        if (!value.is_string()) continue;
        const std::string* got = fields->find(key);
        fuzz::check(got && *got == value.get<std::string>(), "a text member reads as the JSON reader reads it: " + key);
    }
}

// Takes four bytes off the front of the caller's view. With fewer left it takes none and gives 0,
// as do all later reads. NaN and infinities also become 0, since NaN would never compare equal in
// same().
float next_float(std::string_view& bytes) {
    float f = 0;
    if (bytes.size() >= sizeof f) {
        std::memcpy(&f, bytes.data(), sizeof f);
        bytes.remove_prefix(sizeof f);
    }
    return std::isfinite(f) ? f : 0.0f;
}

int next_int(std::string_view& bytes) {
    std::int32_t n = 0;
    if (bytes.size() >= sizeof n) {
        std::memcpy(&n, bytes.data(), sizeof n);
        bytes.remove_prefix(sizeof n);
    }
    return n;
}

bool same(engine::Vec3 a, engine::Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Looks at the first action only and returns a copy, because callers pass a temporary chat. A
// failed check aborts, so the last line is reached only with a non-null pointer.
template <class Action>
Action only(const std::optional<online::ReceivedChat>& chat, const std::string& message) {
    fuzz::check(chat && !chat->actions.empty(), "a built message reads back: " + message);
    const Action* a = std::get_if<Action>(&chat->actions.front());
    fuzz::check(a != nullptr, "a built message reads back as its own action: " + message);
    return *a;
}

// Uses up to 20 bytes: three floats, then n and pose. Braced initialisers and declarators run left
// to right, so the same input always gives the same values.
void check_round_trip(std::string_view bytes) {
    const engine::Vec3 v{next_float(bytes), next_float(bytes), next_float(bytes)};
    const int n = next_int(bytes), pose = next_int(bytes);
    static constexpr std::string_view directions[] = {"up", "down", "left", "right"};
    // The cast keeps the index within 0 to 3 for negative n: -1 becomes 4294967295, and modulo 4
    // that is 3, "right".
    const std::string_view direction = directions[static_cast<unsigned>(n) % 4];
    const std::string_view colour = n % 2 ? "orange" : "green";

    std::string m = online::frog_selected_message(v, colour);
    const auto sel = only<online::OpponentSelectedFrog>(online::read_chat(m, true), m);
    fuzz::check(same(sel.position, v) && sel.colour_tag == colour, "a selection reads back whole: " + m);

    m = online::lilypad_picked_message(v);
    fuzz::check(same(only<online::OpponentPickedPad>(online::read_chat(m, true), m).position, v), "a pad reads back: " + m);

    m = online::slide_started_message(v, direction, n);
    const auto slide = only<online::OpponentSlide>(online::read_chat(m, true), m);
    fuzz::check(same(slide.position, v) && slide.direction == direction, "a slide reads back whole: " + m);

    m = online::first_move_message(direction);
    fuzz::check(only<online::OpponentFirstMove>(online::read_chat(m, true), m).direction == direction,
                "a first move reads back: " + m);

    m = online::green_frog_position_message(v, pose);
    const auto green = only<online::GreenFrogPlaced>(online::read_chat(m, true), m);
    fuzz::check(same(green.position, v) && green.pose == pose, "a green frog reads back whole: " + m);

    m = online::orange_frog_position_message(v, n, pose);
    const auto orange_chat = online::read_chat(m, true);
    bool found = false;
    // Searches all actions rather than the first, so the orange frog may stand anywhere in the
    // list; if there were several, the last would decide.
    for (const auto& a : orange_chat ? orange_chat->actions : std::vector<online::OpponentAction>{})
        if (const auto* o = std::get_if<online::OrangeFrogPlaced>(&a))
            found = same(o->position, v) && o->pose == pose && o->move == n;
    fuzz::check(found, "an orange frog reads back whole: " + m);

    m = online::coin_toss_message(n);
    // Read as the local user's own text: the coin value must come through even though such a chat
    // carries no actions.
    const auto coin = online::read_chat(m, false);
    fuzz::check(coin && coin->coin_toss == n, "a coin value reads back: " + m);

    // These two are checked only for being JSON objects, not read back as actions.
    for (const std::string& built : {online::jump_pressed_message(), online::jump_ended_message(n)})
        fuzz::check(json::parse(built, nullptr, false).is_object(), "a built message is JSON: " + built);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // For example, 'a' (0x61) is odd and runs the round trip, 'b' (0x62) reads an opponent's text,
    // and 'd' (0x64) reads the user's own.
    if (data[0] & 1) check_round_trip(rest);
    else check_received(rest, (data[0] & 2) != 0);
    return 0;
}
