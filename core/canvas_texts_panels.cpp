// The in-game canvas's instructions, promotion and profile panels, the
// profile lookup with its busy time-out, and the scene-start steps that go
// with them.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/canvas_texts.h"
#include "core/game_constants.h"
#include "core/lives_routine.h"
#include "core/record_lookup.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

namespace {

void show(engine::GameObject* o, bool on) {
    if (o) o->set_active(on);
}
bool shown(const engine::GameObject* o) { return o && o->active_in_hierarchy(); }
void set_text(engine::UiText* t, const std::string& value) {
    if (t) t->text = value;
}

// How long a profile lookup may keep the busy indicator up.
constexpr float busy_limit_seconds = 5;

// A record value as an integer; an absent or non-numeric key reads as 0.
long long record_int(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<long long>();
    if (it->is_number_float()) return static_cast<long long>(it->get<double>());
    return 0;
}

// A slot's player signed in through the social network: its flag is there and not 0.
bool social_login(const engine::PreferenceStore& prefs, std::string_view flag_key) {
    return prefs.has_key(flag_key) && prefs.get_int(flag_key, 1) != 0;
}

class NeverAnswers final : public RecordLookup {
public:
    void findDocuments(const std::string&, const std::string&, const std::string&, const std::string&,
                       std::shared_ptr<DocumentFetchCallback>) override {}
};

class NoLivesRoutine final : public LivesRoutine {
public:
    engine::Routine Updatelifes(CanvasTexts&) override { co_return; }
};

using InstalledLookup = engine::InstalledService<RecordLookup, NeverAnswers>;
using InstalledLives = engine::InstalledService<LivesRoutine, NoLivesRoutine>;

}  // namespace

// --- the seams -----------------------------------------------------------------

RecordLookup& RecordLookup::current() { return InstalledLookup::current(); }
void RecordLookup::install(std::shared_ptr<RecordLookup> lookup) { InstalledLookup::install(std::move(lookup)); }
void RecordLookup::install(engine::Engine& engine, std::shared_ptr<RecordLookup> lookup) {
    InstalledLookup::install(engine.context(), std::move(lookup));
}

LivesRoutine& LivesRoutine::current() { return InstalledLives::current(); }
void LivesRoutine::install(std::shared_ptr<LivesRoutine> routine) { InstalledLives::install(std::move(routine)); }
void LivesRoutine::install(engine::Engine& engine, std::shared_ptr<LivesRoutine> routine) {
    InstalledLives::install(engine.context(), std::move(routine));
}

void DocumentFetchCallback::on_success(const std::vector<std::string>& documents) {
    // Replies arrive through the engine's main-thread queue, with that engine active.
    if (!engine::Engine::has_active()) return;
    auto& eng = engine::Engine::active();
    if (!eng.has_scene_loaded()) return;
    auto* canvas = eng.scene().find_with_tag("Canvas");
    auto* texts = canvas ? canvas->get_component<CanvasTexts>() : nullptr;
    if (!texts) return;
    if (documents.empty()) {
        spdlog::info("profile lookup found no record");
        return;
    }
    texts->User1Data(documents.front());
    CanvasTexts::statsLoaded = true;
}

void DocumentFetchCallback::on_failure(int app_error_code) {
    spdlog::info("profile lookup failed (application error {})", app_error_code);
}

// --- scene start ------------------------------------------------------------------

void CanvasTexts::start_panels() {
    RecordLookup::current().initialize(engine());
    // A resumed same-device game has paid its life already.
    if (engine().scene_name() == SceneNames::SameDevice && !LoginClassFields::isSaveLoadYes)
        start_routine("Updatelifes", Updatelifes());
}

engine::Routine CanvasTexts::Updatelifes() { return LivesRoutine::current().Updatelifes(*this); }

// --- instructions and promotion -------------------------------------------------------

void CanvasTexts::OnInstructionButtonClick() {
    show(InstructionPanel, true);
    show(UserProfilePanel, false);
    show(Loading, false);
    show(WarningPanel, false);
}

void CanvasTexts::OnInstructionButtonCloseClick() {
    show(InstructionPanel, false);
    // Back to the top for the next time: the content keeps its horizontal
    // offsets and gets its first top and bottom offsets again.
    if (!Contents) return;
    if (auto* rt = Contents->get_component<engine::RectTransform>()) {
        rt->offset_max.y = -0.000061035f;
        rt->offset_min.y = -1015.0f;
    }
    if (auto* parent = Contents->parent())
        if (auto* scroll = parent->get_component<engine::UiScrollRect>()) scroll->vertical_normalized_position = 1;
}

void CanvasTexts::OnPromotionPanelCloseButtonClick() { show(PromotionPanel, false); }

// --- profile ---------------------------------------------------------------------------

void CanvasTexts::UserProfilePlayer1ButtonClick() {
    auto& prefs = engine().prefs();
    if (in_scene(SceneNames::SameDevice)) {
        show(LeaderboardButtonP1, true);
        show(LeaderboardButtonP2, false);
    } else if (in_scene(SceneNames::Online)) {
        show(LeaderboardButtonP1, prefs.get_text(PrefKeys::buttonclick, "") != Routes::TournamentPlay);
    }
    set_text(internetErrortext, "");
    look_up_profile(1);
}

void CanvasTexts::UserProfilePlayer2ButtonClick() {
    if (in_scene(SceneNames::VersusComputer)) {
        show(PromotionPanel, true);
        return;
    }
    if (in_scene(SceneNames::SameDevice)) {
        show(LeaderboardButtonP1, false);
        show(LeaderboardButtonP2, true);
    } else if (in_scene(SceneNames::Online)) {
        show(LeaderboardButtonP1, false);
    }
    set_text(internetErrortext, "");
    look_up_profile(2);
}

void CanvasTexts::look_up_profile(int player) {
    auto& prefs = engine().prefs();
    const bool p1 = player == 1;
    const std::string name = p1 ? prefs.get_text(PrefKeys::Player1, "Player1") : prefs.get_text(PrefKeys::Player2, "Player2");
    std::string collection = name;
    if (social_login(prefs, p1 ? PrefKeys::FacebookClickPlayer1 : PrefKeys::FacebookClickPlayer2))
        collection += prefs.get_text(p1 ? PrefKeys::Facebookuserid1 : PrefKeys::Facebookuserid2, "");
    RecordLookup::current().findDocuments(std::string(record_database), collection, key, name,
                                          std::make_shared<DocumentFetchCallback>());
    show(UserProfilePanel, true);
    show(Loading, true);
    checkTimer = true;
    time = 0;
    set_text(playername, name);
}

void CanvasTexts::User1Data(const std::string& data) {
    const auto doc = nlohmann::json::parse(data, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Left to the busy time-out, as a failed lookup is.
        spdlog::warn("profile record is not a JSON object; not shown");
        return;
    }
    show(Loading, false);
    set_text(gamesWon, std::to_string(record_int(doc, "gameswon")));
    set_text(gamesLost, std::to_string(record_int(doc, "gameslost")));
    set_text(TotalGames, std::to_string(record_int(doc, "gamescompleted")));
    // 100 is the value of a player who has not won yet.
    const long long least = record_int(doc, "leastmoves");
    set_text(LeastMoves, least == 100 ? std::string("First Game") : std::to_string(least));
    set_text(FrogBadges, std::to_string(record_int(doc, "frogbadges")));
    set_text(FrogStars, std::to_string(record_int(doc, "frogstars")));
}

void CanvasTexts::update() {
    if (!checkTimer || !shown(Loading)) return;
    time += static_cast<float>(engine().time().delta_time());
    if (time > busy_limit_seconds) {
        checkTimer = false;
        show(Loading, false);
        set_text(internetErrortext, "Please check your internet connection!");
    }
}

void CanvasTexts::OnCloseButtonClick() {
    show(UserProfilePanel, false);
    show(Loading, false);
}
