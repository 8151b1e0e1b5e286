/*
 * Fills in the players' names when a gameplay scene starts, then answers the panel, quit and
 * new-game buttons. Handlers that leave or restart a game first let the scene's controller save or
 * quit where the scene calls for it, and only then ask the engine for the next scene. Panels and
 * labels may be null, in which case that step is skipped.
 */
#include "core/canvas_texts.h"

#include "core/frog_controller_base.h"
#include "core/game_constants.h"
#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/keep_awake.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

namespace {
bool shown(const engine::GameObject* o) { return o && o->active_in_hierarchy(); }
void show(engine::GameObject* o, bool on) {
    if (o) o->set_active(on);
}
}  // namespace

bool CanvasTexts::in_scene(std::string_view name) const { return engine().scene_name() == name; }

// Searches the scene on each call and gives null when the camera or its controller is absent, so
// callers test the result.
FrogControllerBase* CanvasTexts::controller() const {
    auto* cam = scene().find("Main Camera");
    return cam ? cam->get_component<FrogControllerBase>() : nullptr;
}

void CanvasTexts::start() {
    auto& prefs = engine().prefs();
    engine().keep_awake().set(true);
    // Class-level, so it is cleared here before a lookup by this canvas sets it again.
    statsLoaded = false;
    plyr1nm = prefs.get_text(PrefKeys::Player1, "Player1");
    plyr2nm = prefs.get_text(PrefKeys::Player2, "Player2");
    if (player1name) player1name->text = plyr1nm;
    // Only the label says Computer; plyr2nm keeps the name read from the preferences.
    if (player2name)
        player2name->text = in_scene(SceneNames::VersusComputer) ? std::string("Computer") : plyr2nm;
    key = in_scene(SceneNames::VersusComputer) ? "nameAI" : "name";
    start_panels();
}

void CanvasTexts::ShowWarning(const std::string& text) {
    if (warningText) warningText->text = text;
    show(WarningPanel, true);
}

void CanvasTexts::OnWarningOkClick() { show(WarningPanel, false); }

void CanvasTexts::QuitGamePlyr1Click() {
    show(QuitGamePlyr2Panel, false);
    show(QuitGamePlyr1Panel, true);
}

void CanvasTexts::QuitGamePlyr2Click() {
    show(QuitGamePlyr1Panel, false);
    show(QuitGamePlyr2Panel, true);
}

// Closing one panel is enough, because each quit button hides the other player's panel before
// showing its own.
void CanvasTexts::CancelClick() {
    if (shown(QuitGamePlyr1Panel)) show(QuitGamePlyr1Panel, false);
    else if (shown(QuitGamePlyr2Panel)) show(QuitGamePlyr2Panel, false);
}

// Same-device games save only with auto-save on, games against the computer save regardless, and
// online games call onQuit instead. Without a controller the scene change still goes ahead.
void CanvasTexts::QuitCurrentGamePlyr1Click() {
    if (auto* fc = controller()) {
        if (in_scene(SceneNames::SameDevice)) {
            if (menu::PlayModeSelectionClassFields::isAutoSave) fc->Save();
        } else if (in_scene(SceneNames::VersusComputer)) {
            fc->Save();
        } else if (in_scene(SceneNames::Online)) {
            fc->onQuit();
        }
    }
    show(Loading, true);
    engine().load_scene_async(SceneNames::PlayingMode);
}

void CanvasTexts::QuitCurrentGamePlyr2Click() {
    if (auto* fc = controller(); fc && menu::PlayModeSelectionClassFields::isAutoSave) fc->Save();
    show(Loading, true);
    engine().load_scene_async(SceneNames::PlayingMode);
}

void CanvasTexts::StartNewGamePlyr1Click() {
    if (in_scene(SceneNames::Online))
        if (auto* fc = controller()) fc->onQuit();
    // Must be cleared before the reload: start_panels reads it in the new scene, and true would
    // skip the life deduction of a same-device game.
    accounts::LoginClassFields::isSaveLoadYes = false;
    engine().reload_scene();
}

void CanvasTexts::StartNewGamePlyr2Click() {
    accounts::LoginClassFields::isSaveLoadYes = false;
    engine().reload_scene();
}

void CanvasTexts::QuitAtVictoryPanelClick() {
    if (in_scene(SceneNames::Online))
        if (auto* fc = controller()) fc->onQuit();
    engine().load_scene_async(SceneNames::PlayingMode);
}

void CanvasTexts::register_class_fields(engine::Engine& e) {
    // The getters read the fields when called, not at registration.
    engine::register_class_field(e, "CanvasTexts.plyr1nm", [] { return plyr1nm.get(); });
    engine::register_class_field(e, "CanvasTexts.plyr2nm", [] { return plyr2nm.get(); });
    engine::register_class_field(e, "CanvasTexts.statsLoaded", [] { return statsLoaded.get(); });
}
