/*
 * Runs the main menu. Start-up launches the splash wait, the connection test, the repeating
 * invitation poll and the wired lives calls, while the click handlers switch panels or load a
 * scene. The routines and the poll leave their results in fields and preferences, which update()
 * turns into visible panels on each frame. Ways into the online scene store a route in the
 * buttonclick preference before it loads. Backend answers that need the menu look it up again
 * through the engine.
 */
#include "menu/play_mode_selection.h"

#include <spdlog/spdlog.h>

#include "accounts/account_backend.h"
#include "accounts/account_ui.h"
#include "core/resume_choice.h"
#include "platform/backend/client.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/keep_awake.h"
#include "platform/engine/ping.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/settings.h"
#include "platform/engine/ui_widgets.h"
#include "platform/engine/web_page.h"

using accounts::set_text;
using accounts::show;
using accounts::shown;

namespace {

constexpr double splash_seconds = 0.7;
// One limit for the whole test: waiting for an address and waiting for the ping share these
// seconds.
constexpr double connection_limit_seconds = 5;
// The invitation poll: first after 1 s, then every 6 s.
constexpr double poll_first_seconds = 1, poll_period_seconds = 6;
constexpr std::int64_t invitation_expiry = 100000;

}  // namespace

PlayModeSelection::PlayModeSelection() = default;
// Defined here, where engine::Ping is a complete type, which destroying ping_ needs.
PlayModeSelection::~PlayModeSelection() = default;

// The configured address wins, then the client's own, then the backend setting. An empty optional
// means that the client does not know its address yet and the caller should ask again; without a
// client there is a value at once, though it may be an empty text.
std::optional<std::string> PlayModeSelection::ping_address(engine::Engine& engine) {
    const std::string configured = engine.settings().get_text("app.pingAddress");
    if (!configured.empty()) return configured;
    if (backend::Client* client = accounts::client(engine)) return client->address_if_known();
    return engine.settings().get_text("backend.address");
}

void PlayModeSelection::start() {
    CustomOnStartFunction();
    // Cleared here and not in CustomOnStartFunction, so running the start-up again after a login
    // does not by itself bring the loading pictures back.
    isDataloaded = false;
}

// Can run more than once in the same scene, so its steps have to bear repeating: music that is
// already playing is not restarted, and the old poll is cancelled before a new one is scheduled.
void PlayModeSelection::CustomOnStartFunction() {
    IsPlayingSkillzMatch = false;
    auto& prefs = engine().prefs();
    const bool sound_on = prefs.get_int(PrefKeys::SoundVal, 1) != 0;
    if (sound_on) {
        if (menuSound && !menuSound->is_playing()) menuSound->play();
        // Stores the default too, so a first launch with no saved value leaves the key written.
        prefs.set_int(PrefKeys::SoundVal, 1);
    } else if (menuSound) {
        menuSound->stop();
    }
    show_sound_state(sound_on);
    backend::Client* client = accounts::client(engine());
    // The queue calls below and the invitation answers act as player 1.
    accounts::act_as_player1(engine());
    engine().keep_awake().set(true);
    isAutoSave = true;
    if (autoSaveImage) autoSaveImage->sprite = onImage;
    // 1 means the test is running, 2 that the address was reached, 3 that it was not.
    connectionstatus = 1;
    start_routine("SplashScreenWait", SplashScreenWait());
    start_routine("TestConnection", TestConnection());
    // Player 1's queue carries the invitations others send him. Run even when
    // nobody is signed in: the call then names nobody and its failure is ignored.
    const std::string player1 = prefs.get_text(PrefKeys::Player1, "");
    if (client && accounts::player1_signed_in(prefs))
        backend::QueueService(*client).createPullQueue(
            player1, "for sending room name",
            backend::make_callback([](const backend::Response& r) { spdlog::info("queue {} ready", r.queue_name); },
                                   [](const backend::BackendError& e) { spdlog::info("queue not created: {}", e.app_error_code); }));
    // One poll at a time: a login inside the menu runs the start-up again, and a
    // second schedule would only add a second waiting receive on the same queue.
    cancel_invoke("ReceivingMeassage");
    invoke_repeating("ReceivingMeassage", poll_first_seconds, poll_period_seconds, [this] { ReceivingMeassage(); });
    if (livesCalls) livesCalls();
}

engine::Routine PlayModeSelection::SplashScreenWait() {
    co_await engine::WaitForSeconds{splash_seconds};
    // update() shows the splash only while this is 1, so any other value takes it down.
    SplashScreenInt = 2;
}

// Waits for an address, pings it, and leaves the outcome in connectionstatus. Both waits add to
// the same elapsed time: an address found after 2 s leaves the ping about 3 s.
engine::Routine PlayModeSelection::TestConnection() {
    double elapsed = 0;
    // This machine's services may still be starting: their address comes on a
    // later frame, and the wait counts against the limit.
    std::optional<std::string> found = ping_address(engine());
    while (!found && elapsed <= connection_limit_seconds) {
        co_await engine::NextFrame{};
        elapsed += engine().time().unscaled_delta_time();
        found = ping_address(engine());
    }
    const std::string address = found.value_or("");
    // The ping's own timeout of 6 s is longer than the 5 s limit, so a slow answer is cut off by
    // the loop below and not by the ping.
    ping_ = std::make_unique<engine::Ping>(address, std::chrono::milliseconds(6000));
    bool reached = false;
    while (true) {
        // The ping is looked at before the clock, so one that is already done ends the loop even
        // when the address took the whole limit; the test of elapsed after the loop still counts
        // that as a failure.
        if (ping_->is_done()) {
            reached = ping_->succeeded();
            break;
        }
        elapsed += engine().time().unscaled_delta_time();
        if (elapsed > connection_limit_seconds) break;
        co_await engine::NextFrame{};
    }
    // A ping that was refused within the limit is no connection either.
    if (reached && elapsed <= connection_limit_seconds) {
        thereIsConnection = true;
        connectionstatus = 2;
    } else {
        thereIsConnection = false;
        connectionstatus = 3;
        // Asks update() to show the warning once.
        activeWarning = true;
        spdlog::warn("connection test: {} not reached", address.empty() ? std::string("no address") : address);
    }
    co_await engine::NextFrame{};
}

void PlayModeSelection::TestConnCall() { start_routine("TestConnection", TestConnection()); }

void PlayModeSelection::update() {
    show(loading2, !isDataloaded);
    show(loading3, !isDataloaded);
    // The status stays 3 after a failure, so activeWarning is what makes this happen once. Without
    // clearing it the panel would be opened again on every frame and could not be closed.
    if (connectionstatus == 3 && activeWarning) {
        show(WarningPanel, true);
        set_text(warningText, accounts::no_connection_message);
        activeWarning = false;
    }
    show(SplashScreen, SplashScreenInt == 1);
    auto& prefs = engine().prefs();
    show(InviteNotificationPanel, prefs.has_key(PrefKeys::invited));
    // Needs both the stored match id and the flag. The flag is dropped after the first pass, so
    // the scene load is asked for once and not on each frame.
    if (prefs.has_key(PrefKeys::SkillzMatchId) && IsPlayingSkillzMatch) {
        show(loading, true);
        load_online_scene(Routes::TournamentPlay);
        IsPlayingSkillzMatch = false;
    }
}

void PlayModeSelection::WarningPanRetryClick() {
    show(WarningPanel, false);
    SplashScreenInt = 1;
    // A reload starts the scene's components again, and with them the connection test.
    engine().reload_scene();
}

// ---- sound, auto-save, instructions ---------------------------------------

void PlayModeSelection::show_sound_state(bool on) {
    if (SoundButton) SoundButton->sprite = on ? SoundOnImg : SoundOffImg;
}

void PlayModeSelection::onSoundToggleClick() {
    auto& prefs = engine().prefs();
    // A missing value counts as on, so the first click on a fresh install turns the sound off and
    // stores 0.
    const bool now_on = prefs.get_int(PrefKeys::SoundVal, 1) == 0;
    prefs.set_int(PrefKeys::SoundVal, now_on ? 1 : 0);
    if (menuSound) {
        if (now_on) menuSound->play();
        else menuSound->stop();
    }
    show_sound_state(now_on);
}

// The choice lives in the field alone, and CustomOnStartFunction sets it back to on.
void PlayModeSelection::AutoSaveClick() {
    isAutoSave = !isAutoSave;
    if (autoSaveImage) autoSaveImage->sprite = isAutoSave ? onImage : offImage;
}

void PlayModeSelection::InstructionsButtonClick() { show(InstructionPanel, true); }

void PlayModeSelection::InstructionsCloseButtonClick() {
    show(togglebtn, false);
    show(InstructionPanel, false);
    // Back to the top for the next reading.
    if (Contents)
        if (auto* rect = Contents->get_component<engine::RectTransform>()) {
            rect->offset_max.y = 6.394159e-05f;
            rect->offset_min.y = -1015;
        }
    // The scroll view is looked for on the direct parent of Contents; a position of 1 is its top.
    if (auto* scroll = Contents ? Contents->parent() : nullptr)
        if (auto* view = scroll->get_component<engine::UiScrollRect>()) view->vertical_normalized_position = 1;
}

// ---- the ways to play -----------------------------------------------------

void PlayModeSelection::OnPAPSDButtonClick() {
    // The mode has to be chosen first, because offered() is asked next without being told which
    // mode is meant.
    resume_choice::choose_mode(engine(), ModeNames::SameDevice);
    if (!resume_choice::offered(engine())) {
        // Player 2 signs in again for a new game.
        engine().prefs().set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_fresh);
    } else {
        show(SaveLoadPanel, true);
        show(modeSelectionPanel, false);
    }
    // Opened in both cases, so with a saved game on offer it is shown together with the
    // save-or-load panel.
    show(PAPSD_Start_Panel, true);
}

void PlayModeSelection::OnPA_AI_SDButtonClick() { show(NotePanel, true); }

// With no saved game on offer the computer game loads straight away; otherwise the player first
// decides in the save-or-load panel.
void PlayModeSelection::OnNoteOkClick() {
    show(NotePanel, false);
    resume_choice::choose_mode(engine(), ModeNames::VersusComputer);
    if (!resume_choice::offered(engine())) {
        show(loading, true);
        // Cleared before the load begins, so a yes left from an earlier choice does not carry over
        // into a new game.
        accounts::LoginClassFields::isSaveLoadYes = false;
        engine().load_scene_async(SceneNames::VersusComputer);
    } else {
        show(SaveLoadPanel, true);
        show(modeSelectionPanel, false);
    }
}

void PlayModeSelection::OnPAPDDButtonClick() { show(SelectGamePrefpanel, true); }

// Stores the route, then loads the online scene if the build has one. The route is written first
// so that it is in place when the scene starts, and it stays stored even when there is no such
// scene.
void PlayModeSelection::load_online_scene(std::string_view route) {
    engine().prefs().set_text(PrefKeys::buttonclick, route);
    if (!engine().has_scene(SceneNames::Online)) {
        // This build has no online scene: say so rather than leave the button dead.
        show(loading, false);
        set_text(warningText, "Online play is not available in this version yet");
        show(WarningPanel, true);
        return;
    }
    engine().load_scene_async(SceneNames::Online);
}

void PlayModeSelection::OnRandomPlayClick() {
    // Must come before load_online_scene, which hides the loading picture again when there is no
    // online scene. In the other order it would stay up along with the warning.
    show(loading, true);
    load_online_scene(Routes::Random);
}

void PlayModeSelection::OnTournamentButtonClick() { show(TournamentNotAvailablePanel, true); }

void PlayModeSelection::OnBackFromTournamentNotAvailablePanel() { show(TournamentNotAvailablePanel, false); }

// Only stores the route and hands over to the wired platform hook, if there is one. The scene
// change comes later from update(), once a match id is stored and IsPlayingSkillzMatch is set.
void PlayModeSelection::LaunchSkillzUI() {
    engine().prefs().set_text(PrefKeys::buttonclick, Routes::TournamentPlay);
    if (launchTournamentPlatform) launchTournamentPlatform();
    else spdlog::info("no tournament platform on this device");
}

void PlayModeSelection::OnSkillzInfoClick() { engine::open_web_page(engine().settings().get_text("app.aboutPage")); }

// Goes back one level for each click. The deeper panels are tested first: from the invite panel
// one click leads to the game preference panel and the next to the mode selection.
void PlayModeSelection::OnBackButtonClick() {
    if (shown(InvitePlayerPanel)) {
        show(SelectGamePrefpanel, true);
        show(InvitePlayerPanel, false);
    } else if (shown(player2loginPanel)) {
        show(PAPSD_Start_Panel, true);
        show(player2loginPanel, false);
    } else if (shown(PAPSD_Start_Panel)) {
        show(modeSelectionPanel, true);
        show(PAPSD_Start_Panel, false);
    } else if (shown(SelectGamePrefpanel)) {
        show(modeSelectionPanel, true);
        show(SelectGamePrefpanel, false);
    }
}

// ---- invitations ------------------------------------------------------------

bool menu::parse_invitation(const std::string& text, std::string& room_id, std::string& inviter) {
    // The room stands between the first and last caret, and the inviter runs from after the first
    // tilde up to, but not including, the final character. "^room7^~ann#" gives "room7" and "ann".
    const auto first_caret = text.find('^'), last_caret = text.rfind('^');
    const auto first_tilde = text.find('~');
    // A single caret is refused because first and last are then the same. Requiring a character
    // after the tilde keeps the unsigned length below from wrapping round.
    if (first_caret == std::string::npos || last_caret == first_caret || first_tilde == std::string::npos ||
        first_tilde + 1 >= text.size())
        return false;
    room_id = text.substr(first_caret + 1, last_caret - first_caret - 1);
    inviter = text.substr(first_tilde + 1, text.size() - 1 - (first_tilde + 1));
    // Both outputs have been written by now even if one is empty, so a caller must go by the
    // result: "^^~ann#" has no room and is refused.
    return !room_id.empty() && !inviter.empty();
}

// Asks player 1's queue for a message and stores a well-formed invitation in the preferences. The
// callback touches nothing but preferences, so it needs the engine and not the menu.
void PlayModeSelection::ReceivingMeassage() {
    auto& prefs = engine().prefs();
    backend::Client* client = accounts::client(engine());
    if (!client || !accounts::player1_signed_in(prefs)) return;
    auto* eng = &engine();
    backend::QueueService(*client).receiveQueueMessage(
        prefs.get_text(PrefKeys::Player1, ""), expiryTime,
        backend::make_callback([eng](const backend::Response& r) {
            if (r.messages.empty()) return;
            std::string room, inviter;
            if (!menu::parse_invitation(r.messages.front().payload, room, inviter)) return;
            // This key alone makes update() show the invitation panel; roomhost is kept so that a
            // refusal can be sent to the inviter.
            eng->prefs().set_text(PrefKeys::invited, room);
            eng->prefs().set_text(PrefKeys::roomhost, inviter);
        }));
}

void PlayModeSelection::OnInviteClick() {
    engine().prefs().set_text(PrefKeys::buttonclick, Routes::Invite);
    show(InvitePlayerPanel, true);
}

// Refuses an empty name or the player's own before asking the backend. The loading picture then
// stays up until one of the two callbacks takes it down.
void PlayModeSelection::OnInviteButtonClick() {
    set_text(inviteText, "");
    const std::string name = accounts::text_of(InviteIF);
    if (name.empty()) return;
    if (name == engine().prefs().get_text(PrefKeys::Player1, "")) {
        set_text(inviteText, "You can not play with same user");
        return;
    }
    backend::Client* client = accounts::client(engine());
    if (!client) return;
    show(loading, true);
    auto* eng = &engine();
    backend::UserService(*client).fetchUser(
        name, backend::make_callback(
                  [eng](const backend::Response& r) {
                      if (auto* m = accounts::on_main_camera<PlayModeSelection>(*eng)) m->OnPlayerFound(r.user_name);
                  },
                  [eng](const backend::BackendError& e) {
                      if (auto* m = accounts::on_main_camera<PlayModeSelection>(*eng))
                          m->OnInviteCallBackException(e.app_error_code);
                  }));
}

void PlayModeSelection::OnPlayerFound(const std::string& username) {
    show(loading, false);
    // The backend answers with the account's own spelling: "ann" typed by Ann is Ann.
    if (username == engine().prefs().get_text(PrefKeys::Player1, "")) {
        set_text(inviteText, "You can not play with same user");
        return;
    }
    // Stored before the scene is loaded, and in the backend's spelling rather than the typed one.
    engine().prefs().set_text(PrefKeys::usernameforinvite, username);
    load_online_scene(Routes::Invite);
}

// Takes the loading picture down and leaves the invite panel as it is, so another name can be
// tried.
void PlayModeSelection::OnInviteCallBackException(int apperrorcode) {
    spdlog::info("invite: no such player ({})", apperrorcode);
    show(loading, false);
}

// Unlike declining, this leaves the room and the inviter's name in the preferences.
void PlayModeSelection::OnInviteAcceptButtonClick() {
    show(loading, true);
    show(InviteNotificationPanel, false);
    load_online_scene(Routes::InviteAccept);
}

void PlayModeSelection::OnInviteDeclineButtonClick() {
    auto& prefs = engine().prefs();
    show(InviteNotificationPanel, false);
    // Hiding the panel is not enough: update() would show it again on the next frame while the key
    // exists.
    prefs.delete_key(PrefKeys::invited);
    show(loading, false);
    if (backend::Client* client = accounts::client(engine()))
        backend::QueueService(*client).sendQueueMessage(
            prefs.get_text(PrefKeys::roomhost, ""), "Decline", invitation_expiry,
            backend::make_callback({}, [](const backend::BackendError& e) {
                spdlog::info("decline not sent: {} {}", e.app_error_code, e.message);
            }));
}
