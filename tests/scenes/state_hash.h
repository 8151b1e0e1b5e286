#pragma once
// One number for the state the rules decide, from a state dump: the board (frogs
// with their circles and poses, pads, the island), the toss, turn, warning,
// time-up and victory widgets, the game's class-level fields and the
// preferences the game writes. Left out: sounds, animation states and pictures
// (they follow the art assets), and whatever other subsystems add to the scene,
// the class-level fields and the preferences, so the pin moves only when the
// rules do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

inline nlohmann::json rules_state(const nlohmann::json& dump) {
    static const char* const board_tags[] = {"orange", "green", "neworange", "newgreen",
                                             "backCircle", "newbackCircle", "frogisland"};
    static const char* const frog_objects[] = {"orange(Clone)", "green(Clone)"};
    static const char* const widgets[] = {
        "TossPanel", "Cointoss", "CoinFrogSide", "CoinStarSide", "Tosswinnertext", "Orangeholder", "Greenholder",
        "OnGoButtonClick", "player1name", "player2name", "player1Timer", "player2Timer", "On_Go_ButtonClickP1",
        "On_Go_ButtonClickP2", "orangeFrogP1", "greenFrogP1", "orangeFrogP2", "greenFrogP2", "WarningPanel",
        "warningText", "TurnSwitchPopup", "TurnSwitchText", "VictoryPanel", "vic_text", "movetextVal",
        "badgestextVal", "starsTextVal", "timerText"};
    auto in = [](const auto& list, const std::string& s) {
        return std::find_if(std::begin(list), std::end(list), [&](const char* x) { return s == x; }) !=
               std::end(list);
    };
    nlohmann::json out;
    out["scene"] = dump["scene"];
    out["time"] = dump["time"];
    out["physics_steps"] = dump["physics_steps"];
    out["objects"] = nlohmann::json::array();
    for (const auto& o : dump["objects"]) {
        const std::string name = o.value("name", ""), tag = o.value("tag", ""), parent = o.value("parent", "");
        if (!in(board_tags, tag) && !in(frog_objects, parent) && !in(widgets, name)) continue;
        nlohmann::json j = o;
        j.erase("audio");
        if (j.contains("image")) j["image"].erase("sprite");
        if (j.contains("animator")) {
            j["animator"].erase("state");
            j.erase("sprite");
        }
        out["objects"].push_back(std::move(j));
    }
    for (const auto& [k, v] : dump["class_fields"].items())
        if (k.rfind("FrogController.", 0) == 0 || k.rfind("VictoryDecisionMaker.", 0) == 0 ||
            k == "Login.isSaveLoadYes")
            out["class_fields"][k] = v;
    for (const auto& [k, v] : dump["preferences"].items())
        if (k == "Player1" || k == "Player2" || k == "SoundVal" || k == "loadlastgame" ||
            (k.size() > 12 && k.compare(k.size() - 12, 12, "gamecomplete") == 0))
            out["preferences"][k] = v;
    return out;
}

inline std::string rules_state_hash(const nlohmann::json& dump) {
    const std::string s = rules_state(dump).dump();
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// The hash the scripted game full_game.script must end on (seed 1).
inline constexpr const char* full_game_hash = "544c2bd4ff5c04f4";
