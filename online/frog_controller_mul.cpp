#include "online/frog_controller_mul.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>

#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/game_constants.h"
#include "core/position.h"
#include "core/scene_position.h"
#include "core/turn_rules.h"
#include "online/listener.h"
#include "online/room_service.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"
#include "platform/rooms/room_client.h"

using engine::GameObject;
using engine::Vec3;

namespace {

std::optional<rules::Direction> direction_named(const std::string& d) {
    if (d == "moveleft") return rules::Direction::left;
    if (d == "moveright") return rules::Direction::right;
    if (d == "moveup") return rules::Direction::up;
    if (d == "movedown") return rules::Direction::down;
    return std::nullopt;
}

rules::Cell cell_of(Vec3 p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

}  // namespace

std::string FrogController_mul::player1_colour() const { return VictoryDecisionMaker_mul::player1; }
int FrogController_mul::coin_toss_value() const { return VictoryDecisionMaker_mul::coin_toss_val; }
std::string FrogController_mul::local_colour() const { return VictoryDecisionMaker_mul::player1; }
std::string FrogController_mul::opponent_colour() const { return VictoryDecisionMaker_mul::player2; }

void FrogController_mul::start() {
    engine().prefs().delete_key(PrefKeys::SkillzMatchId);
    // An online game is never resumed: it always starts from the opening.
    prepare_layout(false);
    move = 1;
    movsOrng = 0;
    movsGrn = 0;
    if (!areFrogsAndlilypadsPresent) {
        lay_out_board();
        orange_frogs_ = scene().find_all_with_tag(board::tags::orange);
        green_frogs_ = scene().find_all_with_tag(board::tags::green);
        areFrogsAndlilypadsPresent = true;
    }
}

// --- each physics step -------------------------------------------------------------

void FrogController_mul::turn_display() {
    current_tag = std::string(turn_rules::colour_to_move(move));
    isplayer1trun = !local_colour().empty() && current_tag == local_colour();
    if (canvasTexts) {
        auto mark = [](engine::UiText* t, int v) {
            if (!t) return;
            if (auto* a = t->game_object().get_component<engine::Animator>()) a->set_integer("Playername", v);
        };
        mark(canvasTexts->player1name, isplayer1trun ? 1 : 0);
        mark(canvasTexts->player2name, isplayer1trun ? 0 : 1);
    }
    // The second seat's button belongs to the other device; it is not touched here.
    if (!isFrogJumping) {
        if (player1jump) player1jump->interactable = isplayer1trun;
        if (isplayer1trun) HighlightPlayer1Logo.raise();
        else HighlightPlayer2Logo.raise();
    }
}

bool FrogController_mul::game_on() const {
    return is_active_and_enabled() && areFrogsAndlilypadsPresent && !local_colour().empty();
}

void FrogController_mul::receive(const online::OpponentAction& action) {
    if (!game_on() || !kept_.empty()) {
        constexpr std::size_t kMaxKept = 256;  // a whole broadcast and then some
        if (kept_.size() < kMaxKept) kept_.push_back(action);
        return;
    }
    std::visit([this](const auto& a) { replay(a); }, action);
}

void FrogController_mul::replay_kept_actions() {
    if (kept_.empty() || !game_on()) return;
    const auto kept = std::move(kept_);
    kept_.clear();
    for (const auto& action : kept) std::visit([this](const auto& a) { replay(a); }, action);
}

void FrogController_mul::fixed_update() {
    auto& eng = engine();
    replay_kept_actions();
    turn_display();
    if (!(TossPanel && TossPanel->active_in_hierarchy())) {
        if (turn_clock()) {
            drop_opponent_selection();
            // Each device runs its own clock; nothing is sent.
            const bool new_turn_orange = move % 2 != 0;
            const bool local_orange = local_colour() == board::tags::orange;
            auto& prefs = eng.prefs();
            OnPlayerTurnTimerEnd.raise(local_orange == new_turn_orange ? prefs.get_text(PrefKeys::Player1, "Player1")
                                                                       : prefs.get_text(PrefKeys::Player2, "Player2"));
        }
    }
    // A tap counts only in the step its press began, and only on the local player's turn.
    auto& in = eng.input();
    mouseclick = in.primary_went_down() && isplayer1trun && !isFrogJumping && !motion_flag_set() &&
                 !blocking_panel_shown();
    if (mouseclick) {
        hit = pointer_test(pointer_world());
        handle_press();
        mouseclick = false;
    }
    if (in.primary_went_up()) set_pads_layer(engine::default_layer);
    run_motion_blocks();
    // Positions asked for while a frog was on its way go out once it has landed.
    if (positions_requested_ && !isFrogJumping && !motion_flag_set()) {
        positions_requested_ = false;
        SendFrogsPositions();
    }
}

// --- what the local player does goes to the other device ------------------------------

void FrogController_mul::announce(Announcement what, GameObject& object) {
    if (replaying_ || !isplayer1trun) return;
    switch (what) {
        case Announcement::frog_selected:
            Listener::sendMsg(online::frog_selected_message(object.position(), object.tag()));
            break;
        case Announcement::pad_picked:
            Listener::sendMsg(online::lilypad_picked_message(object.position()));
            break;
        case Announcement::frog_moved: {
            // Hops are told by the jump press; only a slide's start is sent.
            const char* dir = up_slide_go      ? "moveup"
                              : down_slide_go  ? "movedown"
                              : left_slide_go  ? "moveleft"
                              : right_slide_go ? "moveright"
                                               : nullptr;
            if (!dir || up_jump_go || down_jump_go || left_jump_go || right_jump_go) break;
            // The counter has already passed to the opponent: 2 after the match's first move.
            if (move == 2) Listener::sendMsg(online::first_move_message(dir));
            Listener::sendMsg(online::slide_started_message(object.position(), dir, move));
            break;
        }
        case Announcement::frog_captured: break;
    }
}

void FrogController_mul::on_slide_arrived() { SynchronizeData(); }

void FrogController_mul::On_Go_ButtonClickP1() {
    if (Selected_lilypad.empty() || !selectedObject) return;
    auto& prefs = engine().prefs();
    const bool owner = prefs.get_text(PrefKeys::OwnerofRoom, "") == prefs.get_text(PrefKeys::Player1, "Player1");
    const int coin = VictoryDecisionMaker_mul::coin_toss_val;
    const bool odd = move % 2 != 0;
    const bool local_turn = (coin == 1 || coin == 2) && (owner ? (coin == 1) == odd : (coin == 1) != odd);
    if (!local_turn || move < 3) return;
    // The path must also be the local player's own, picked on their turn.
    if (!may(turn_rules::Action::launch_path, local_colour())) return;
    start_routine("jump", jump());
    if (player1jump) player1jump->interactable = false;
    if (player2jump) player2jump->interactable = true;
    HighlightPlayer2Logo.raise();
    Listener::sendMsg(online::jump_pressed_message());
}

void FrogController_mul::On_Go_ButtonClickP2() {
    // The second seat is the player on the other device, who launches their
    // jumps there; their press arrives as a message. A press here would move
    // the opponent's frog for them, so it does nothing.
}

void FrogController_mul::on_hops_done() { Listener::sendMsg(online::jump_ended_message(move)); }

// --- the opponent's actions, replayed ---------------------------------------------------

void FrogController_mul::drop_opponent_selection() {
    if (!opp_SelectedObject) return;
    if (auto* a = opp_SelectedObject->get_component<engine::Animator>();
        a && a->get_integer(board::select_param) == board::select_selected)
        set_select_anim(*opp_SelectedObject, board::select_rest);
    opp_SelectedObject = nullptr;
}

void FrogController_mul::refuse_replay(const char* what) {
    spdlog::warn("online: the opponent's {} does not fit this board (counter {}); asking for their positions", what,
                 move.get());
    Listener::sendMsg(online::positions_request_message());
}

void FrogController_mul::SelectedObjectGlow(Vec3 pos, const std::string& tag) {
    replaying_ = true;
    drop_picked_path();
    for (auto t : {board::tags::orange, board::tags::green})
        for (GameObject* f : scene().find_all_with_tag(t))
            if (auto* a = f->get_component<engine::Animator>(); a && a->get_integer(board::select_param) == 1)
                a->set_integer(board::select_param, board::select_rest);
    for (GameObject* pad : lilypad_ref) unpick_pad(*pad);
    replaying_ = false;
    // Only the opponent's own colour, on the opponent's turn.
    if (tag != opponent_colour() || turn_rules::colour_to_move(move) != tag) {
        refuse_replay("selection");
        return;
    }
    for (GameObject* f : scene().find_all_with_tag(tag)) {
        const Vec3 p = f->position();
        if (p.x == pos.x && p.y == pos.y) {
            set_select_anim(*f, board::select_selected);
            play_select_frog_sound();
            opp_SelectedObject = f;
            return;
        }
    }
}

void FrogController_mul::SelectedLilypadGlow(Vec3 pos) {
    for (GameObject* pad : lilypad_ref) {
        const Vec3 p = pad->position();
        if (p.x != pos.x || p.y != pos.y) continue;
        replaying_ = true;
        pick_pad(*pad);
        replaying_ = false;
        return;
    }
}

bool FrogController_mul::opponent_slide_fits(Vec3 from, const std::string& dir) const {
    const auto d = direction_named(dir);
    if (!d || !opp_SelectedObject) return false;
    const std::string colour = opponent_colour();
    if (opp_SelectedObject->tag() != colour || turn_rules::colour_to_move(move) != colour) return false;
    if (!board::same_cell(opp_SelectedObject->position(), from)) return false;
    // With every frog at rest the rules value decides; while one of ours is
    // still on its way the checks above are all there is.
    const auto position = rules::position_of(*this);
    if (!position) return true;
    const rules::Move m{cell_of(from), *d, {}};
    const auto slides = rules::legal_slides(*position);
    return std::find(slides.begin(), slides.end(), m) != slides.end();
}

void FrogController_mul::SelectedObjectMovement(Vec3 pos, const std::string& dir) {
    if (!opponent_slide_fits(pos, dir)) {
        refuse_replay("slide");
        return;
    }
    selectedObject = opp_SelectedObject;
    hit = board::probe_ray(scene(), pos, right, 0.1f);
    if (!hit) hit = engine::RaycastHit{};  // start_slide needs the frog as its reference
    replaying_ = true;
    if (hit) {
        if (dir == "moveleft") moveLeft();
        else if (dir == "moveright") moveRight();
        else if (dir == "moveup") moveUp();
        else moveDown();
    }
    replaying_ = false;
}

bool FrogController_mul::opponent_jump_fits() const {
    if (!opp_SelectedObject || Selected_lilypad.empty() || move < 3) return false;
    const std::string colour = opponent_colour();
    if (opp_SelectedObject->tag() != colour || turn_rules::colour_to_move(move) != colour) return false;
    if (isFrogJumping || motion_flag_set()) return false;
    const auto position = rules::position_of(*this);
    if (!position) return false;
    rules::Move m{cell_of(opp_SelectedObject->position()), rules::Direction::left, {}};
    for (GameObject* pad : Selected_lilypad) m.hops.push_back(cell_of(pad->position()));
    const auto moves = rules::legal_moves(*position);
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

void FrogController_mul::EnemyJumpButtonPressed(const std::string& value) {
    if (value != "true") return;  // a jump's end reports a number here: nothing to do
    if (!opponent_jump_fits()) {
        refuse_replay("jump");
        return;
    }
    selectedObject = opp_SelectedObject;
    start_routine("jump", jump());
}

void FrogController_mul::firstmoveval(const std::string& dir) {
    if (dir == "moveup") bool_moveup = true;
    else if (dir == "movedown") bool_movedown = true;
    else if (dir == "moveleft") bool_moveleft = true;
    else if (dir == "moveright") bool_moveright = true;
}

void FrogController_mul::Enemymoved(int moveval) { move = moveval; }

// --- fallback re-synchronisation ---------------------------------------------------------

void FrogController_mul::SynchronizeData() {
    if (is_active_and_enabled()) start_routine("SyncData", SyncData());
}

engine::Routine FrogController_mul::SyncData() {
    co_await engine::WaitForSeconds{120};
    SendFrogsPositions();
    SynchronizeData();
}

void FrogController_mul::DataSentCancelSynchronization() {
    if (is_active_and_enabled()) start_routine("CancelSyncProcess", CancelSyncProcess());
}

engine::Routine FrogController_mul::CancelSyncProcess() {
    co_await engine::WaitForSeconds{5};
    // The echo of a move's last message normally cancels. The echo of an
    // earlier one must not when the move's own message never came back: the
    // selection's echo comes a second before a slide lands, and its
    // cancellation, 5 s later, would stop the synchronisation the landing started.
    if (own_relayed_ >= own_sent_) stop_routine("SyncData");
}

void FrogController_mul::SendFrogsPositions() {
    if (isFrogJumping || motion_flag_set()) {
        positions_requested_ = true;  // sent once the frog has landed
        return;
    }
    for (GameObject* f : orange_frogs_)
        Listener::sendMsg(online::orange_frog_position_message(f->position(), move, get_pose(*f)));
    for (GameObject* f : green_frogs_)
        Listener::sendMsg(online::green_frog_position_message(f->position(), get_pose(*f)));
    // The broadcast makes up for whatever was lost before it: only its own
    // messages are still to come back.
    const auto broadcast = static_cast<long long>(orange_frogs_.size() + green_frogs_.size());
    own_relayed_ = std::max(own_relayed_, own_sent_ - broadcast);
}

void FrogController_mul::place_broadcast_frog(bool orange, Vec3 pos, int animation) {
    const auto& frogs = frogs_of(orange);
    const auto slot = static_cast<std::size_t>(Frog_index);
    if (slot < frogs.size() && !stale_broadcast_) {
        frogs[slot]->set_position(pos);
        set_pose(*frogs[slot], animation);
    }
    Frog_index = Frog_index >= 23 ? 0 : Frog_index + 1;
}

void FrogController_mul::OrangeReceivingFrogsPositions(Vec3 pos, int animation, int moves) {
    // A broadcast whose counter is behind this board's was sent before the
    // other device saw this device's latest move (a move made while the link
    // was down crosses the broadcast that greets the recovery): its board is
    // older, and the other device replays that move itself. It is passed over
    // whole, slot by slot, so the slots stay in step for the next one.
    if (Frog_index == 0) stale_broadcast_ = moves < move;
    if (stale_broadcast_) {
        place_broadcast_frog(true, pos, animation);
        return;
    }
    move = moves;
    // Every turn, played or timed out, counts once for its colour, orange
    // first, so the counter decides both counts; the broadcast carries only the
    // counter, and the victory panel's move count must agree on both devices.
    const int turns = std::max(0, moves - 1);
    movsOrng = (turns + 1) / 2;
    movsGrn = turns / 2;
    place_broadcast_frog(true, pos, animation);
}

void FrogController_mul::GreenReceivingFrogsPositions(Vec3 pos, int animation) {
    place_broadcast_frog(false, pos, animation);
}

void FrogController_mul::onQuit() {
    if (auto* c = online::room_service().client()) c->disconnect();
}

void FrogController_mul::register_class_fields(engine::Engine& e) {
    gameplay::ControllerStatics<FrogController_mul>::register_class_fields(e, "FrogController_mul");
}

void FrogController_mul::reset_class_fields() {
    if (!engine::has_active_context()) return;
    gameplay::ControllerStatics<FrogController_mul>::reset_class_fields();
    OnPlayerTurnTimerEnd.clear();
}
