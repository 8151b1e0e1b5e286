#pragma once
// The game as a fresh launch of the program would start it, headless: a new
// engine (whose class-level fields start afresh), every scene registered, on the
// given profile folder ("" keeps preferences in memory). Fuzz targets that feed
// the game a file or a script start from here, so one input never sees what the
// previous one left behind.
#include <memory>
#include <string>

#include "core/game_constants.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/register_all_scenes.h"

namespace fuzz {

inline std::unique_ptr<engine::Engine> launch_game(const std::string& profile_dir, std::uint64_t seed = 7) {
    engine::EngineOptions o;
    o.seed = seed;
    o.profile_dir = profile_dir;
    auto eng = std::make_unique<engine::Engine>(o);
    menu::PlayModeSelectionClassFields::isAutoSave = true;
    scenes::register_all_scenes(*eng);
    return eng;
}

// A player's click on the active button of that name; false when there is none.
inline bool click(engine::Engine& eng, std::string_view name) {
    for (const auto& o : eng.scene().objects())
        if (o->name() == name && o->active_in_hierarchy())
            if (auto* b = o->get_component<engine::UiButton>()) return b->click();
    return false;
}

inline bool shown(engine::Engine& eng, std::string_view name) {
    auto* o = eng.scene().find_any(name);
    return o && o->active_in_hierarchy();
}

}  // namespace fuzz
