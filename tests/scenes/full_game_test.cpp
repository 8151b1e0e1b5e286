// A whole scripted game through the headless runner, pinned by one hash of its
// final state: any change of the rules shows here first.
#include <fstream>
#include <sstream>

#include "core/canvas_texts.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/state_dump.h"
#include "tests/scenes/game_fixture.h"

namespace {

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The state that the rules decide: objects, the game's class-level fields and
// the preferences. Left out: sounds and animation states and pictures, which
// follow the art assets rather than the rules, and fields of other subsystems.
nlohmann::json rules_state(const nlohmann::json& dump) {
    nlohmann::json out;
    out["scene"] = dump["scene"];
    out["time"] = dump["time"];
    out["physics_steps"] = dump["physics_steps"];
    for (const auto& o : dump["objects"]) {
        nlohmann::json j = o;
        j.erase("audio");
        if (j.contains("animator")) {
            j["animator"].erase("state");
            j.erase("sprite");
        }
        out["objects"].push_back(std::move(j));
    }
    for (const auto& [k, v] : dump["class_fields"].items())
        for (const char* prefix : {"FrogController.", "VictoryDecisionMaker.", "Login.", "PlayModeSelection.",
                                   "CanvasTexts."})
            if (k.rfind(prefix, 0) == 0) out["class_fields"][k] = v;
    out["preferences"] = dump["preferences"];
    return out;
}

}  // namespace

TEST_F(SameDeviceGame, AScriptedGameEndsOnTheVictoryPanelWithAPinnedStateHash) {
    start(1);
    eng->load_scene(SceneNames::PlayingMode);
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/full_game.script");
    ASSERT_TRUE(in) << "cannot read the script";
    std::ostringstream out;
    engine::ScriptOptions opts;
    opts.out = &out;
    engine::ScriptRunner runner(*eng, opts);
    const auto r = runner.run(in);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(eng->scene_name(), "_PaP_same_device_Gameplay");
    EXPECT_EQ(VictoryDecisionMaker::coin_toss_val, 1);
    EXPECT_TRUE(shown("VictoryPanel"));
    EXPECT_EQ(text_of("vic_text"), "Ann Won");
    EXPECT_EQ(text_of("movetextVal"), "4");
    EXPECT_EQ(text_of("timerText"), "00 : 11");
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 0);
    EXPECT_EQ(FrogController::move, 6);

    const auto dump = nlohmann::json::parse(out.str());
    const std::string canonical = rules_state(dump).dump();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(canonical)));
    EXPECT_EQ(std::string(hex), "4ee76eea1334a9e9") << "the final state changed; if the change is meant, pin the new hash";
}
