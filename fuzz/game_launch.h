#pragma once
// The game as a fresh launch of the program would start it, headless: every
// class-level field back to its start value, every scene registered, an engine
// on the given profile folder ("" keeps preferences in memory). Fuzz targets
// that feed the game a file or a script start from here, so one input never
// sees what the previous one left behind.
#include <memory>
#include <string>
#include <string_view>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/canvas_texts.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/lives_routine.h"
#include "core/record_lookup.h"
#include "core/save_load_manager.h"
#include "core/save_load_manager_ai.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "scenes/register_all_scenes.h"

namespace fuzz {

inline std::unique_ptr<engine::Engine> launch_game(const std::string& profile_dir, std::uint64_t seed = 7) {
    FrogController::reset_class_fields();
    VictoryDecisionMaker::reset_class_fields();
    FrogController_AI::reset_class_fields();
    VictoryDecisionMaker_AI::reset_class_fields();
    LoginClassFields::isSaveLoadYes = false;
    PlayModeSelectionClassFields::isAutoSave = true;
    PlayModeSelectionClassFields::modename.clear();
    PlayModeSelectionClassFields::filestream.clear();
    PlayModeSelectionClassFields::isDataloaded = false;
    PlayModeSelectionClassFields::SplashScreenInt = 1;
    PlayModeSelectionClassFields::IsPlayingSkillzMatch = false;
    CanvasTexts::plyr1nm.clear();
    CanvasTexts::plyr2nm.clear();
    CanvasTexts::statsLoaded = false;
    SaveLoadManager::abc.clear();
    SaveLoadManager::last_path.clear();
    SaveLoadManager_AI::abc.clear();
    SaveLoadManager_AI::last_path.clear();
    FrogController_AI::IsAIDecidingYet = false;
    RecordLookup::install(nullptr);
    LivesRoutine::install(nullptr);
    engine::EngineOptions o;
    o.seed = seed;
    o.profile_dir = profile_dir;
    auto eng = std::make_unique<engine::Engine>(o);
    register_all_scenes(*eng);
    return eng;
}

}  // namespace fuzz
