/*
 * Puts a question between the same-device button and the game when an unfinished game can be
 * resumed. same_device_button records the mode, then shows the panel that add_resume_question
 * built or starts a fresh game at once.
 */
#include "scenes/resume_question_panel.h"

#include "core/game_constants.h"
#include "core/resume_choice.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "scenes/ui_kit.h"

namespace menu_placeholder {

namespace {
void start_fresh(engine::Scene& scene) {
    auto& eng = scene.engine();
    // Both records of the choice, the stored one and the one in memory, are set before the load is
    // requested, so the new scene cannot see an old answer.
    eng.prefs().set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_fresh);
    LoginClassFields::isSaveLoadYes = false;
    eng.load_scene_async(SceneNames::SameDevice);
}
}  // namespace

void add_resume_question(engine::Scene& scene, engine::GameObject& canvas) {
    auto& panel = ui::modal(scene, "SaveLoadPanel", canvas, "Continue your game?", {620, 340});
    auto& card = ui::card_of(panel);
    ui::text(scene, "SaveLoadText", card, {0.5f, 0.5f}, {0, 10}, {540, 80},
             "Your last game was not finished. Carry on where you left it?", 24, ui::ink);
    ui::button(scene, "SaveLoadYes", card, {0.5f, 0}, {-120, 60}, {200, 64}, "Continue", [&scene] {
        resume_choice::SaveLoadYes(scene.engine());
    });
    ui::button(scene, "SaveLoadNo", card, {0.5f, 0}, {120, 60}, {200, 64}, "New game", [&scene] {
        // The computer game starts fresh by itself; the same-device game starts here
        // (the main menu shows its start panel instead).
        const bool same_device = PlayModeSelectionClassFields::modename == ModeNames::SameDevice;
        // The mode was read before this call, so nothing the call changes can affect the test
        // below.
        resume_choice::SaveLoadNo(scene.engine());
        if (same_device) start_fresh(scene);
    });
}

void same_device_button(engine::Scene& scene) {
    auto& eng = scene.engine();
    resume_choice::choose_mode(eng, ModeNames::SameDevice);
    if (resume_choice::offered(eng)) {
        // In a scene without the panel the question is skipped and a fresh game starts.
        if (auto* panel = scene.find_any("SaveLoadPanel")) {
            panel->set_active(true);
            return;
        }
    }
    start_fresh(scene);
}

}  // namespace menu_placeholder
