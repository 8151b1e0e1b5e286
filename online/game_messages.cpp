/*
 * Writes outgoing game messages by hand as flat JSON objects whose values are all quoted, numbers
 * included, and turns a received text back into typed actions. Builders that carry values pass
 * them through the member overloads, which share one escaping routine, and add the braces, commas
 * and blanks themselves. In the other direction read_chat parses a text once and then tests for
 * groups of keys, so a key must be spelled alike in its builder and in the reader. No state is
 * kept between calls.
 */
#include "online/game_messages.h"

#include <cstdio>

namespace online {

namespace {

// Appends a text as the inside of a JSON string. Tags and directions are plain
// words, but a text that is not must still make a well-formed message.
void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where plain char is signed: a UTF-8 byte such as 0xC3 would be
                // negative there, pass this test and be escaped as a control character. With the
                // cast such bytes are copied unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
}

// `"key":"value"`, the value a text.
void member(std::string& out, std::string_view key, std::string_view value) {
    // The key goes out unescaped, so it must need no escaping; the callers pass plain literals or
    // a decimal counter.
    out += '"';
    out += key;
    out += "\":\"";
    append_escaped(out, value);
    out += '"';
}

void member(std::string& out, std::string_view key, float value) {
    // Handing the number on as text puts it in quotes. The temporary string lives until the call
    // returns, so the view of it stays valid.
    member(out, key, write_wire_float(value));
}

void member(std::string& out, std::string_view key, int value) {
    member(out, key, std::to_string(value));
}

bool has_all(const ChatFields& f, std::initializer_list<std::string_view> keys) {
    // Tests presence and not content: a key with an unusable value still lets its group through.
    for (const auto key : keys) {
        if (!f.has(key)) return false;
    }
    return true;
}

Vec3 read_point(const ChatFields& f, std::string_view x, std::string_view y, std::string_view z) {
    // Does not check that the keys exist; callers run has_all on the same three keys first.
    return {read_wire_float(f.find(x)), read_wire_float(f.find(y)), read_wire_float(f.find(z))};
}

}  // namespace

std::string coin_toss_message(int coin) {
    std::string out = "{";
    // A coin of 2 gives {"cointossval":"2"}.
    member(out, "cointossval", coin);
    return out += '}';
}

std::string frog_selected_message(Vec3 frog, std::string_view colour_tag) {
    std::string out;
    out.reserve(80);
    out += '{';
    member(out, "oghitx", frog.x);
    out += ',';
    member(out, "oghity", frog.y);
    out += ',';
    member(out, "oghitz", frog.z);
    out += ',';
    member(out, "ogtag", colour_tag);
    return out += '}';
}

std::string lilypad_picked_message(Vec3 pad) {
    std::string out;
    out.reserve(64);
    out += '{';
    member(out, "lilyhitx", pad.x);
    out += ',';
    member(out, "lilyhity", pad.y);
    out += ',';
    member(out, "lilyhitz", pad.z);
    return out += '}';
}

std::string slide_started_message(Vec3 frog, std::string_view direction, int move) {
    std::string out;
    // The reserved size spares regrowth and is no limit; a longer direction still fits.
    out.reserve(100);
    out += '{';
    member(out, "sohitx", frog.x);
    out += ',';
    member(out, "sohity", frog.y);
    out += ',';
    member(out, "sohitz", frog.z);
    out += ',';
    member(out, "selectedobjectmove", direction);
    out += ',';
    // The counter is the key and "move" the value; receivers never read it.
    member(out, std::to_string(move), std::string_view("move"));
    return out += '}';
}

std::string first_move_message(std::string_view direction) {
    std::string out = "{";
    member(out, "firsmoveval", direction);
    return out += '}';
}

std::string jump_pressed_message() { return R"({"jumpbuttonpressed":"true"})"; }

std::string jump_ended_message(int move) {
    std::string out = "{";
    // The orange position message uses this key too, so "move" alone does not tell the two apart;
    // the reader also looks for the position keys.
    member(out, "move", move);
    return out += '}';
}

std::string orange_frog_position_message(Vec3 frog, int move, int pose) {
    std::string out;
    out.reserve(112);
    out += '{';
    member(out, "osyncfrogx", frog.x);
    out += ',';
    member(out, "osyncfrogy", frog.y);
    out += ',';
    member(out, "osyncfrogz", frog.z);
    // The blanks here and below stand between members, where JSON allows them, so they change the
    // bytes sent but not the fields read.
    out += ", ";
    member(out, "move", move);
    out += " , ";
    member(out, "oAnimationval", pose);
    return out += '}';
}

std::string green_frog_position_message(Vec3 frog, int pose) {
    std::string out;
    out.reserve(96);
    out += '{';
    member(out, "gsyncfrogx", frog.x);
    out += ',';
    member(out, "gsyncfrogy", frog.y);
    out += ',';
    member(out, "gsyncfrogz", frog.z);
    out += " , ";
    member(out, "gAnimationval", pose);
    return out += '}';
}

std::string positions_request_message() { return R"({"positionsrequest":"true"})"; }

std::string coin_request_message() { return R"({"cointossrequest":"true"})"; }

std::optional<ReceivedChat> read_chat(std::string_view text, bool from_opponent) {
    const auto parsed = parse_chat_fields(text);
    // An empty result means the text could not be parsed. A readable text without a known key
    // still returns a value, with no actions in it.
    if (!parsed) return std::nullopt;
    // The pointers that find returns below point into these fields, which live until the function
    // ends; the actions keep their own copies of the texts.
    const ChatFields& f = *parsed;
    ReceivedChat chat;

    // The groups are tried in this order and each applies when all of its keys
    // are present, so one text may carry several actions (a broadcast's orange
    // message also passes the "move" group, which then does nothing).
    if (from_opponent) {
        auto& out = chat.actions;
        if (has_all(f, {"oghitx", "oghity", "oghitz", "ogtag"})) {
            out.push_back(OpponentSelectedFrog{read_point(f, "oghitx", "oghity", "oghitz"),
                                               *f.find("ogtag")});
        }
        if (has_all(f, {"lilyhitx", "lilyhity", "lilyhitz"})) {
            out.push_back(OpponentPickedPad{read_point(f, "lilyhitx", "lilyhity", "lilyhitz")});
        }
        if (has_all(f, {"sohitx", "sohity", "sohitz", "selectedobjectmove"})) {
            out.push_back(OpponentSlide{read_point(f, "sohitx", "sohity", "sohitz"),
                                        *f.find("selectedobjectmove")});
        }
        if (const auto* v = f.find("jumpbuttonpressed")) out.push_back(OpponentJumpPress{*v});
        // A jump's end reports the counter under "move"; it goes to the same
        // operation as a jump press, where a number does nothing.
        if (const auto* v = f.find("move")) out.push_back(OpponentJumpPress{*v});
        if (const auto* v = f.find("firsmoveval")) out.push_back(OpponentFirstMove{*v});
        if (has_all(f, {"gsyncfrogx", "gsyncfrogy", "gsyncfrogz", "gAnimationval"})) {
            out.push_back(GreenFrogPlaced{read_point(f, "gsyncfrogx", "gsyncfrogy", "gsyncfrogz"),
                                          read_wire_int(f.find("gAnimationval"))});
        }
        // An orange message with move 7 yields two actions in this order: OpponentJumpPress with
        // "7", from the "move" test above, then OrangeFrogPlaced with move 7.
        if (has_all(f, {"osyncfrogx", "osyncfrogy", "osyncfrogz", "oAnimationval", "move"})) {
            out.push_back(OrangeFrogPlaced{read_point(f, "osyncfrogx", "osyncfrogy", "osyncfrogz"),
                                           read_wire_int(f.find("oAnimationval")),
                                           read_wire_int(f.find("move"))});
        }
        // The two requests need the value "true" as well as the key; any other value is ignored.
        if (const auto* v = f.find("positionsrequest"); v && *v == "true") out.push_back(OpponentAsksForPositions{});
        if (const auto* v = f.find("cointossrequest"); v && *v == "true") chat.coin_requested = true;
    }
    // Stands outside the opponent test, so the device that sent the toss also gets the value, from
    // its own echo.
    if (const auto* v = f.find("cointossval")) chat.coin_toss = read_wire_int(v);
    return chat;
}

}  // namespace online
