#pragma once
// One number for the state the rules decide, from a state dump: objects, the
// game's class-level fields and the preferences. Left out: sounds, animation
// states, animated and UI pictures (they follow the art assets, not the rules)
// and class-level fields of other subsystems.
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

inline nlohmann::json rules_state(const nlohmann::json& dump) {
    nlohmann::json out;
    out["scene"] = dump["scene"];
    out["time"] = dump["time"];
    out["physics_steps"] = dump["physics_steps"];
    for (const auto& o : dump["objects"]) {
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
        for (const char* prefix :
             {"FrogController.", "VictoryDecisionMaker.", "Login.", "PlayModeSelection.", "CanvasTexts."})
            if (k.rfind(prefix, 0) == 0) out["class_fields"][k] = v;
    out["preferences"] = dump["preferences"];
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
inline constexpr const char* full_game_hash = "d0f03b10fb4234b6";
