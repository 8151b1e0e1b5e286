// The in-game canvas's instructions, promotion and profile panels, the
// profile lookup with its busy time-out, and the scene-start steps that go
// with them.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/canvas_texts.h"

#include "accounts/player_records.h"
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

// Drops the callback without calling it, so a lookup made through this class ends only when
// update() reaches the busy time-out.
class NeverAnswers final : public records::RecordLookup {
public:
    void findDocuments(const std::string&, const std::string&, const std::string&, const std::string&,
                       std::shared_ptr<DocumentFetchCallback>) override {}
};

// The co_return makes the body a coroutine that finishes without doing anything, so start_routine
// still receives a proper Routine to run.
class NoLivesRoutine final : public lives::LivesRoutine {
public:
    engine::Routine Updatelifes(CanvasTexts&) override { co_return; }
};

using InstalledLookup = engine::InstalledService<records::RecordLookup, NeverAnswers>;
using InstalledLives = engine::InstalledService<lives::LivesRoutine, NoLivesRoutine>;

}  // namespace

// --- the seams -----------------------------------------------------------------

namespace records {
RecordLookup& RecordLookup::current() { return InstalledLookup::current(); }
void RecordLookup::install(std::shared_ptr<RecordLookup> lookup) { InstalledLookup::install(std::move(lookup)); }
// Installs into the context of the given engine, while the overload above names no engine.
void RecordLookup::install(engine::Engine& engine, std::shared_ptr<RecordLookup> lookup) {
    InstalledLookup::install(engine.context(), std::move(lookup));
}
}  // namespace records

namespace lives {
LivesRoutine& LivesRoutine::current() { return InstalledLives::current(); }
void LivesRoutine::install(std::shared_ptr<LivesRoutine> routine) { InstalledLives::install(std::move(routine)); }
void LivesRoutine::install(engine::Engine& engine, std::shared_ptr<LivesRoutine> routine) {
    InstalledLives::install(engine.context(), std::move(routine));
}
}  // namespace lives

// The canvas is found by its tag when the reply arrives, because look_up_profile creates the
// callback without a pointer to the canvas that asked. A reply that finds no active engine, no
// loaded scene or no canvas is dropped.
void DocumentFetchCallback::on_success(const std::vector<std::string>& documents) {
    // Replies arrive through the engine's main-thread queue, with that engine active.
    if (!engine::Engine::has_active()) return;
    auto& eng = engine::Engine::active();
    if (!eng.has_scene_loaded()) return;
    auto* canvas = eng.scene().find_with_tag("Canvas");
    auto* texts = canvas ? canvas->get_component<CanvasTexts>() : nullptr;
    if (!texts) return;
    // An empty answer leaves Loading up, so the player sees the time-out message rather than blank
    // figures.
    if (documents.empty()) {
        spdlog::info("profile lookup found no record");
        return;
    }
    // Only the first document is shown, even if several match.
    texts->User1Data(documents.front());
    CanvasTexts::statsLoaded = true;
}

// Nothing on screen changes here; update() takes Loading down and shows the message once the limit
// has passed.
void DocumentFetchCallback::on_failure(int app_error_code) {
    spdlog::info("profile lookup failed (application error {})", app_error_code);
}

// --- scene start ------------------------------------------------------------------

void CanvasTexts::start_panels() {
    // Comes at scene start so that the lookup is initialized before a profile button can call
    // findDocuments.
    records::RecordLookup::current().initialize(engine());
    // A resumed same-device game has paid its life already.
    if (engine().scene_name() == SceneNames::SameDevice && !accounts::LoginClassFields::isSaveLoadYes)
        start_routine("Updatelifes", Updatelifes());
}

// This is a plain forwarding function, not a coroutine, so the installed routine is chosen at the
// call and not when the routine first resumes.
engine::Routine CanvasTexts::Updatelifes() { return lives::LivesRoutine::current().Updatelifes(*this); }

// --- instructions and promotion -------------------------------------------------------

void CanvasTexts::OnInstructionButtonClick() {
    show(InstructionPanel, true);
    show(UserProfilePanel, false);
    // Hiding Loading also halts the busy time-out, since update() counts only while it is shown.
    show(Loading, false);
    show(WarningPanel, false);
}

void CanvasTexts::OnInstructionButtonCloseClick() {
    show(InstructionPanel, false);
    // Back to the top for the next time: the content keeps its horizontal
    // offsets and gets its first top and bottom offsets again.
    if (!Contents) return;
    if (auto* rt = Contents->get_component<engine::RectTransform>()) {
        // Only the y parts are written, which is what keeps the horizontal offsets as they were.
        rt->offset_max.y = -0.000061035f;
        rt->offset_min.y = -1015.0f;
    }
    // The scroll rectangle is looked for on the content's direct parent; a position of 1 is the
    // top.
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
        // Hidden for tournament play, shown for other online games. A game against the computer
        // matches neither branch and leaves both leaderboard buttons as they were.
        show(LeaderboardButtonP1, prefs.get_text(PrefKeys::buttonclick, "") != Routes::TournamentPlay);
    }
    // Clears the message an earlier time-out may have left, so it isn't shown beside the new
    // lookup.
    set_text(internetErrortext, "");
    look_up_profile(1);
}

void CanvasTexts::UserProfilePlayer2ButtonClick() {
    // The computer has no profile to look up, so the promotion panel opens instead and no request
    // is sent.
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

// Sends the request before showing the panel, which relies on the reply coming later through the
// main-thread queue. A reply delivered inside findDocuments would hide Loading, and the lines
// below would then show it again.
void CanvasTexts::look_up_profile(int player) {
    auto& prefs = engine().prefs();
    const std::string name = records::slot_player_name(prefs, player);
    const std::string collection = records::slot_collection(prefs, player);
    records::RecordLookup::current().findDocuments(std::string(records::record_database), collection, key, name,
                                          std::make_shared<DocumentFetchCallback>());
    show(UserProfilePanel, true);
    show(Loading, true);
    checkTimer = true;
    // Each lookup gets the full limit: one started 4 seconds into another waits 5 seconds more,
    // not 1.
    time = 0;
    // The name comes from the player's slot, so it is visible even if no record arrives.
    set_text(playername, name);
}

void CanvasTexts::User1Data(const std::string& data) {
    // The false argument turns off exceptions, so malformed text comes back as a discarded value.
    // The parsed document serves only to check the shape, and record_int is given the original
    // text; an array such as [1] parses but is still rejected.
    const auto doc = nlohmann::json::parse(data, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Left to the busy time-out, as a failed lookup is.
        spdlog::warn("profile record is not a JSON object; not shown");
        return;
    }
    // This also ends the time-out: checkTimer stays true, but update() returns early while Loading
    // is hidden.
    show(Loading, false);
    set_text(gamesWon, std::to_string(records::record_int(data, "gameswon")));
    set_text(gamesLost, std::to_string(records::record_int(data, "gameslost")));
    set_text(TotalGames, std::to_string(records::record_int(data, "gamescompleted")));
    // 100 is the value of a player who has not won yet.
    const long long least = records::record_int(data, "leastmoves");
    // A stored 100 reads "First Game", while 37 reads "37".
    set_text(LeastMoves, least == 100 ? std::string("First Game") : std::to_string(least));
    set_text(FrogBadges, std::to_string(records::record_int(data, "frogbadges")));
    set_text(FrogStars, std::to_string(records::record_int(data, "frogstars")));
}

// Adds up frame times while a lookup is pending and Loading is visible.
void CanvasTexts::update() {
    if (!checkTimer || !shown(Loading)) return;
    time += static_cast<float>(engine().time().delta_time());
    // The limit itself must be passed: with frames of 0.5 seconds, the tenth brings the time to
    // 5.0 and nothing happens, and the eleventh, at 5.5, ends the wait.
    if (time > busy_limit_seconds) {
        // Cleared so that the time-out fires once per lookup. The profile panel stays open to show
        // the message.
        checkTimer = false;
        show(Loading, false);
        set_text(internetErrortext, "Please check your internet connection!");
    }
}

// The lookup is not cancelled: a late reply still fills the hidden panel's texts. With Loading
// hidden the time-out stops counting, and the next lookup restarts it from 0.
void CanvasTexts::OnCloseButtonClick() {
    show(UserProfilePanel, false);
    show(Loading, false);
}
