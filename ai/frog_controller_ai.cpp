#include "ai/frog_controller_ai.h"

#include <algorithm>
#include <cmath>

#include "ai/fallback_move.h"
#include "ai/frog_rating.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/lilypad_info.h"
#include "core/save_load_manager_ai.h"
#include "core/scene_position.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/random.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

using engine::GameObject;
using engine::Vec3;

namespace {

bool shown(const GameObject* o) { return o && o->active_in_hierarchy(); }

// Island bounds as the computer tests them (inclusive, as floats).
bool on_island(float x, float y) { return x >= 22 && x <= 25 && y >= 15 && y <= 18; }

constexpr std::string_view bound_tag = "bound";
constexpr std::string_view orange_object = "orange_AI(Clone)";
constexpr std::string_view green_object = "green_AI(Clone)";

template <class T>
void remove_first(std::vector<T*>& list, const T* item) {
    if (auto it = std::find(list.begin(), list.end(), item); it != list.end()) list.erase(it);
}

}  // namespace

// --- the path map -------------------------------------------------------------

void FrogPathsDictionary::Add(Vec3 key, ListWrapper value) {
    for (auto& [k, v] : entries_)
        if (k.x == key.x && k.y == key.y && k.z == key.z) {
            v = std::move(value);
            return;
        }
    entries_.emplace_back(key, std::move(value));
}

const ListWrapper* FrogPathsDictionary::find(Vec3 key) const {
    for (const auto& [k, v] : entries_)
        if (k.x == key.x && k.y == key.y && k.z == key.z) return &v;
    return nullptr;
}

// --- lifecycle -------------------------------------------------------------------

void FrogController_AI::start() {
    prepare_layout(accounts::LoginClassFields::isSaveLoadYes);
    lay_out_board(LayoutOrder::pads_then_frogs, 0.0f);
    if (!victorydecisionmaker_ai)
        if (auto* island = scene().find_with_tag(board::tags::frogisland))
            victorydecisionmaker_ai = island->get_component<VictoryDecisionMaker_AI>();
    for (auto tag : {board::tags::orange, board::tags::green})
        for (GameObject* f : scene().find_all_with_tag(tag)) every_frog_.push_back(f);
    Ai_played_turn = true;
}

void FrogController_AI::take_back_marks() {
    // Only frogs are ever marked; walking the 48 of them is the same as
    // searching the whole scene by label, at a fraction of the cost.
    for (GameObject* f : every_frog_) {
        if (f->tag() == board::tags::neworange) f->set_tag(std::string(board::tags::orange));
        else if (f->tag() == board::tags::newgreen) f->set_tag(std::string(board::tags::green));
    }
}

std::string FrogController_AI::player1_colour() const { return VictoryDecisionMaker_AI::player1; }
int FrogController_AI::coin_toss_value() const { return VictoryDecisionMaker_AI::coin_toss_val; }

gameplay::VictoryClassFields FrogController_AI::victory_class_fields() {
    using V = VictoryDecisionMaker_AI;
    return {V::coin_toss_val, V::player1, V::player2, V::orange_inside_island, V::green_inside_island};
}

void FrogController_AI::turn_display() {
    FrogControllerBase::turn_display();
    VictoryDecisionMaker_AI::player1turn = current_tag == VictoryDecisionMaker_AI::player1;
}

void FrogController_AI::fixed_update() {
    auto& eng = engine();
    auto& in = eng.input();
    // Resume: the saved board before anything else.
    if (accounts::LoginClassFields::isSaveLoadYes) {
        Load();
        accounts::LoginClassFields::isSaveLoadYes = false;
    }
    if (isloaded) {
        apply_loaded_game();
        // The computer's frogs still on the board.
        const std::string_view colour = coinTossVal == 1 ? board::tags::green : board::tags::orange;
        AI_frogs_List.clear();
        for (GameObject* f : scene().find_all_with_tag(colour))
            if (f->position().x != 40) AI_frogs_List.push_back(f);
    }
    // Whose turn (no clock in this mode).
    turn_display();
    is_AI_Turn = current_tag != VictoryDecisionMaker_AI::player1;
    const bool nothing_moving = !isFrogJumping && !motion_flag_set();
    if (is_AI_Turn) {
        if (isUserPlayed && nothing_moving) {
            isUserPlayed = false;
            start_routine("waitToStart", waitToStart());
        }
    } else {
        const bool blocked = shown(TossPanel) || shown(warning_panel()) || shown(UserStatsPanel) ||
                             shown(QuitPanelP1) || shown(VictoryPanel) || shown(InstructionPanel);
        if (in.primary_held() && nothing_moving && !blocked) mouseclick = true;
        // Secondary button: the frog under the pointer becomes the computer's only frog.
        if (in.secondary_held()) {
            const engine::Vec2 world = pointer_world();
            const engine::RaycastHit h = pointer_pick(world);
            if (h && board::is_frog_tag(h.object->tag())) AI_frogs_List = {h.object};
        }
    }
    // The press: the human's pointer, or the computer's simulated press on its frog.
    if (mouseclick) {
        const bool human = !is_AI_Turn;
        if (human) {
            const engine::Vec2 world = pointer_world();
            hit = pointer_pick(world);
        }
        probed_in_press_ = false;
        handle_press();
        if (!hit) set_pads_layer(engine::default_layer);
        if (human) {
            Ai_NoMoreLeft = Ai_NoMoreRight = Ai_NoMoreUp = Ai_NoMoreDown = false;
            AlreadySelectedFrogs.clear();
            isUserPlayed = true;
        } else if (!probed_in_press_) {
            // The chosen frog was not found under the press: try again rather than wait forever.
            retry();
        }
        mouseclick = false;
    }
    // Release: saved with auto-save; the pads keep their layer.
    if (in.primary_went_up() && menu::PlayModeSelectionClassFields::isAutoSave) Save();
    // The computer's jump: the chosen frog's path becomes the picked pads.
    if (AI_want_jump) {
        if (indexOfFrogWithMaxScore != -1 &&
            static_cast<std::size_t>(indexOfFrogWithMaxScore) < Ai_AvailbleFrogForKilling_GO.size()) {
            const GameObject* chosen = Ai_AvailbleFrogForKilling_GO[static_cast<std::size_t>(indexOfFrogWithMaxScore)];
            temppathlist.clear();
            if (const ListWrapper* w = frogPathDictionary.find(chosen->position())) temppathlist = w->myList;
            all_availble_spaces.insert(all_availble_spaces.end(), temppathlist.begin(), temppathlist.end());
        }
        if (all_availble_spaces.empty() && AlreadySelectedFrogs.size() != AI_frogs_List.size()) {
            Ai_played_turn = false;
            AI_want_jump = false;
            start_routine("waitToStart", waitToStart());
        } else {
            fill_all_frogs();
            const std::vector<Vec3> spaces = all_availble_spaces;
            for (const Vec3& s : spaces) CalulationSpaces(s);
            AI_want_jump = false;
            start_routine("jump", jump());
        }
    }
    // Motion; a hop's arrival ends the computer's claim on the turn.
    const bool hopping = up_jump_go || down_jump_go || left_jump_go || right_jump_go;
    run_motion_blocks();
    if (hopping && !(up_jump_go || down_jump_go || left_jump_go || right_jump_go)) Ai_played_turn = false;
}

// --- move search ----------------------------------------------------------------

bool FrogController_AI::CurrentPositionCenterDetectionn(Vec3 p) { return on_island(p.x, p.y); }

bool FrogController_AI::CenterIslandDetection(const GameObject& pad) {
    const Vec3 p = pad.position();
    return on_island(p.x, p.y);
}

engine::RaycastHit FrogController_AI::pointer_pick(engine::Vec2 world) const {
    // Pads lie at the frogs' depth in this scene, so the frog on a cell is
    // preferred explicitly rather than by depth.
    const auto hits = scene().physics().overlap_point(world);
    for (const auto& h : hits)
        if (board::is_frog_tag(h.object->tag())) return h;
    return hits.empty() ? engine::RaycastHit{} : hits.front();
}

engine::RaycastHit FrogController_AI::ray_at(GameObject& frog) const {
    return board::probe_ray(scene(), frog.position(), right, 0.1f);
}

int FrogController_AI::calculateScore(const engine::RaycastHit& objectHit, Vec3 path) {
    if (!objectHit) return score;
    const GameObject& J = *objectHit.object;
    const std::string mover = hit ? hit.object->tag() : std::string();
    const bool opponent = J.tag() != mover;
    bool added = false;
    // A human frog standing on the island is worth most.
    if (opponent)
        for (const GameObject* e : PlayerFrogInsideIsland) {
            if (e->position().x == J.position().x && e->position().y == J.position().y) {
                score += 50;
                frogpath.push_back(path);
                added = true;
            }
        }
    // Any other opponent frog; the computer's own frog adds nothing, but its landing is kept.
    if (!added) {
        if (opponent) score += 10;
        frogpath.push_back(path);
    }
    isLandingOnIsland = on_island(path.x, path.y);
    return score;
}

void FrogController_AI::SelectedAiJumpDecision(GameObject* F) {
    take_back_marks();
    auto& sc = scene();
    struct Record {
        int s = 0;
        bool b = false;
        std::vector<Vec3> p;
    };
    Record rec[4];
    const Vec3 dirs[4] = {left, right, up, down};
    const Vec3 f = F->position();
    for (int i = 0; i < 4; ++i) {
        const Vec3 d = dirs[i];
        const engine::RaycastHit n = board::probe_ray(sc, f + d * 0.51f, d, 0.35f);
        if (board::is_jumpable(n)) {
            const Vec3 np = n.object->position();
            const engine::RaycastHit beyond = board::probe_ray(sc, np + d * board::probe_offset, d, board::probe_length);
            if (!beyond) {
                score = 0;
                isLandingOnIsland = false;
                frogpath.clear();
                const Vec3 landing{np.x + d.x, np.y + d.y, np.z};
                score = calculateScore(n, landing);
                if (auto* probe = n.object->get_component<Frog_Raycast_AI>()) {
                    if (d.x < 0) probe->rayforleft(landing);
                    else if (d.x > 0) probe->rayforright(landing);
                    else if (d.y > 0) probe->rayforup(landing);
                    else probe->rayfordown(landing);
                }
                board::mark_jumped(*n.object);
                if (is_AI_Turn) {
                    AI_want_jump = true;
                    AI_want_slide = false;
                }
            }
        }
        rec[i] = {score, isLandingOnIsland, frogpath};
    }
    int h = 0;
    for (int i = 1; i < 4; ++i)
        if (rec[i].s > rec[h].s) h = i;
    scoreList.push_back(rec[h].s);
    boolList.push_back(rec[h].b);
    Ai_AvailbleFrogForKilling_GO.push_back(F);
    frogPathDictionary.Add(f, ListWrapper{rec[h].p});
    frogpath.clear();
}

GameObject* FrogController_AI::SelectAiFrog() { return select_ai_frog(true); }

GameObject* FrogController_AI::SelectAiFrogByRays() { return select_ai_frog(false); }

void FrogController_AI::rate_over(const rules::Position& board, GameObject* F) {
    take_back_marks();
    const Vec3 f = F->position();
    std::vector<rules::Cell> human_on_island;
    for (const GameObject* e : PlayerFrogInsideIsland)
        if (auto c = rules::cell_of(*e)) human_on_island.push_back(*c);
    const std::optional<rules::Cell> cell = rules::cell_of(*F);
    const ai::FrogRating r = cell ? ai::rate_frog(board, *cell, human_on_island) : ai::FrogRating{};
    auto vec = [](rules::Cell c) { return Vec3{static_cast<float>(c.x), static_cast<float>(c.y), board::frog_z}; };
    const Vec3 dirs[4] = {left, right, up, down};
    for (const auto& [d, landing] : r.chain_landings) add_landing(dirs[static_cast<int>(d)], vec(landing));
    if (r.has_jump && is_AI_Turn) {
        AI_want_jump = true;
        AI_want_slide = false;
    }
    std::vector<Vec3> path;
    for (const rules::Cell c : r.path) path.push_back(vec(c));
    scoreList.push_back(r.score);
    boolList.push_back(r.landing_on_island);
    Ai_AvailbleFrogForKilling_GO.push_back(F);
    frogPathDictionary.Add(f, ListWrapper{std::move(path)});
    frogpath.clear();
}

GameObject* FrogController_AI::select_ai_frog(bool over_the_value) {
    // The board as a value, when every frog stands on a cell; otherwise the probes of the scene.
    std::optional<rules::Position> board;
    if (over_the_value) board = rules::position_of(*this);
    // A fresh search: every list and refusal of the last one goes.
    scoreList.clear();
    temppathlist.clear();
    frogpath.clear();
    frogPathDictionary.clear();
    Ai_AvailbleFrogForKilling_GO.clear();
    AlreadySelectedFrogs.clear();
    boolList.clear();
    tempScoreList.clear();
    score = 0;
    isLandingOnIsland = false;
    Ai_NoMoreUp = Ai_NoMoreDown = Ai_NoMoreLeft = Ai_NoMoreRight = false;
    // Rate every frog once, in list order.
    const std::vector<GameObject*> frogs = AI_frogs_List;
    for (GameObject* F : frogs) {
        if (std::find(AlreadySelectedFrogs.begin(), AlreadySelectedFrogs.end(), F) != AlreadySelectedFrogs.end())
            continue;
        AlreadySelectedFrogs.push_back(F);
        hit = ray_at(*F);
        if (board) rate_over(*board, F);
        else SelectedAiJumpDecision(F);
        score = 0;
        isLandingOnIsland = false;
    }
    // Up to move 20 only landings on the island count.
    const std::size_t n = scoreList.size();
    const std::vector<int>* candidates = &scoreList;
    if (move <= 20) {
        for (std::size_t i = 0; i < n; ++i) tempScoreList.push_back(boolList[i] ? scoreList[i] : 0);
        candidates = &tempScoreList;
    }
    // The best, first in list order.
    int m = 0;
    for (int v : *candidates) m = std::max(m, v);
    int chosen = -1;
    for (std::size_t i = 0; i < n; ++i)
        if ((*candidates)[i] == m) {
            chosen = static_cast<int>(i);
            break;
        }
    // Nothing scores: a drawn number is looked up as a rating.
    if (m == 0) {
        chosen = -1;
        if (n > 0) {
            const int r = engine().random().range_int(0, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i)
                if (scoreList[i] == r) {
                    chosen = static_cast<int>(i);
                    break;
                }
        }
    }
    // The choice is kept for the jump; the marks of the search go.
    indexOfFrogWithMaxScore = chosen;
    take_back_marks();
    IsAIDecidingYet = false;
    // The chosen frog, or with no choice a drawn frog, preferably one off the island.
    if (chosen != -1) return Ai_AvailbleFrogForKilling_GO[static_cast<std::size_t>(chosen)];
    std::vector<GameObject*> outside;
    for (GameObject* f : AI_frogs_List)
        if (std::find(AIFrogInsideIsland.begin(), AIFrogInsideIsland.end(), f) == AIFrogInsideIsland.end())
            outside.push_back(f);
    auto& rnd = engine().random();
    if (outside.size() > 2) return outside[static_cast<std::size_t>(rnd.range_int(0, static_cast<int>(outside.size())))];
    if (AI_frogs_List.empty()) return nullptr;
    return AI_frogs_List[static_cast<std::size_t>(rnd.range_int(0, static_cast<int>(AI_frogs_List.size())))];
}

bool FrogController_AI::CalulationSpaces(Vec3 L) {
    // From the island, a jump may land off it only while more than one computer frog stands there.
    AllowTojumpOutside = AIFrogInsideIsland.size() > 1;
    const Vec3 T = temp_gO_pos;
    // At most two cells away, in a straight line.
    if (!within_hop_reach(T, L)) return false;
    // The pad on that cell, with a frog between it and the path end, is picked.
    for (GameObject* pad : lilypad_ref) {
        const Vec3 p = pad->position();
        if (p.x != L.x || p.y != L.y) continue;
        if (!frog_between(T, p)) continue;
        if (CurrentPositionCenterDetectionn(T) && !AllowTojumpOutside && !CenterIslandDetection(*pad)) return false;
        if (auto* sr = pad->get_component<engine::SpriteRenderer>()) sr->sprite = board::sprites::lillypad_glowing;
        temp_gO_pos = p;
        if (std::find(Selected_lilypad.begin(), Selected_lilypad.end(), pad) == Selected_lilypad.end())
            Selected_lilypad.push_back(pad);
        return true;
    }
    return false;
}

// --- frog probe in rating mode -------------------------------------------------------

FrogControllerBase* Frog_Raycast_AI::controller() { return ai(); }

FrogController_AI* Frog_Raycast_AI::ai() {
    if (!fc)
        if (auto* cam = scene().find("Main Camera")) fc = cam->get_component<FrogController_AI>();
    return fc;
}

void Frog_Raycast_AI::start() {
    ai();
    FrogProbe::start();
}

void Frog_Raycast_AI::rate_from(Vec3 pos, std::initializer_list<Vec3> dirs) {
    FrogController_AI* c = ai();
    if (!c) return;
    auto& sc = scene();
    for (const Vec3& e : dirs) {
        const engine::RaycastHit n = board::probe_ray(sc, pos + e * board::probe_offset, e, board::probe_length);
        if (!board::is_jumpable(n)) continue;
        const Vec3 np = n.object->position();
        if (board::probe_ray(sc, np + e * board::probe_offset, e, board::probe_length)) continue;
        const Vec3 landing{np.x + e.x, np.y + e.y, np.z};
        if (FrogController_AI::IsAIDecidingYet) c->score = c->calculateScore(n, landing);
        c->add_landing(e, landing);
        board::mark_jumped(*n.object);
        if (auto* next = n.object->get_component<Frog_Raycast_AI>()) {
            if (e.x < 0) next->rayforleft(landing);
            else if (e.x > 0) next->rayforright(landing);
            else if (e.y > 0) next->rayforup(landing);
            else next->rayfordown(landing);
        }
    }
}

// Outside a search a chain step is the plain one of the shared probe.
void Frog_Raycast_AI::rayforleft(Vec3 pos) {
    if (FrogController_AI::IsAIDecidingYet) rate_from(pos, {left, up, down});
    else FrogProbe::rayforleft(pos);
}
void Frog_Raycast_AI::rayforright(Vec3 pos) {
    if (FrogController_AI::IsAIDecidingYet) rate_from(pos, {right, up, down});
    else FrogProbe::rayforright(pos);
}
void Frog_Raycast_AI::rayforup(Vec3 pos) {
    if (FrogController_AI::IsAIDecidingYet) rate_from(pos, {left, right, up});
    else FrogProbe::rayforup(pos);
}
void Frog_Raycast_AI::rayfordown(Vec3 pos) {
    if (FrogController_AI::IsAIDecidingYet) rate_from(pos, {left, right, down});
    else FrogProbe::rayfordown(pos);
}

// --- turn driver ---------------------------------------------------------------------

bool FrogController_AI::computer_to_move() const {
    const std::string_view colour = move % 2 != 0 ? board::tags::orange : board::tags::green;
    return !VictoryDecisionMaker_AI::player1.empty() && colour != VictoryDecisionMaker_AI::player1;
}

bool& FrogController_AI::decided(Vec3 d) {
    if (d.x < 0) return AiDecidedToLeftSlide;
    if (d.x > 0) return AiDecidedToRightSlide;
    if (d.y > 0) return AiDecidedToUpSlide;
    return AiDecidedToDownSlide;
}

bool& FrogController_AI::refused(Vec3 d) {
    if (d.x < 0) return Ai_NoMoreLeft;
    if (d.x > 0) return Ai_NoMoreRight;
    if (d.y > 0) return Ai_NoMoreUp;
    return Ai_NoMoreDown;
}

void FrogController_AI::retry() {
    ++retries_started;
    // A retry supersedes the attempt under way: its pending slide decision must
    // not act on refusals the retry has just cleared.
    AI_want_slide = false;
    AI_want_jump = false;
    Ai_played_turn = false;
    Ai_NoMoreLeft = Ai_NoMoreRight = Ai_NoMoreUp = Ai_NoMoreDown = false;
    start_routine("waitToStart", waitToStart());
}

engine::Routine FrogController_AI::waitToStart() {
    co_await engine::WaitForSeconds{1.5};
    if (victorydecisionmaker_ai && victorydecisionmaker_ai->is_game_finished) co_return;
    if (Ai_played_turn) co_return;
    // A retry still pending when the computer's move has ended by another way
    // must not play a second move in the human's turn.
    if (!computer_to_move()) co_return;
    Ai_played_turn = true;
    const bool idle = !isFrogJumping && !motion_flag_set();
    if (attempts_move_ != move) {
        attempts_move_ = move;
        attempts_in_move_ = 0;
    }
    if (idle) {
        // Attempts that keep finding nothing although a move exists give way to the fallback.
        if (attempts_in_move_ >= attempts_before_fallback && play_fallback_move()) co_return;
        ++attempts_in_move_;
    }
    if (move == 1 || move == 2) {
        for (GameObject* f : AI_frogs_List) {
            const Vec3 p = f->position();
            const bool left_side = p.x == 21 && p.y >= 15 && p.y <= 18;
            const bool right_side = p.x == 26 && p.y >= 15 && p.y <= 18;
            const bool top_side = p.y == 19 && p.x >= 22 && p.x <= 25;
            const bool bottom_side = p.y == 14 && p.x >= 22 && p.x <= 25;
            bool take;
            if (move == 1) take = left_side || right_side || top_side || bottom_side;
            else if (bool_moveleft) take = left_side;
            else if (bool_moveright) take = right_side;
            else if (bool_moveup) take = top_side;
            else if (bool_movedown) take = bottom_side;
            else take = false;
            if (take) Ai_frog_list2.push_back(f);
        }
        opening_pick();
    } else if (idle) {
        AiTurn();
    } else {
        // Something still moves (it cannot in the computer's turn, but never leave the turn hanging).
        retry();
    }
}

bool FrogController_AI::play_fallback_move() {
    const std::optional<rules::Position> position = rules::position_of(*this);
    if (!position || !computer_to_move()) return false;
    ai::FallbackBoard board{*position, {}, {}, static_cast<int>(AIFrogInsideIsland.size())};
    for (const GameObject* f : AI_frogs_List)
        if (auto c = rules::cell_of(*f)) board.computer_frogs.push_back(*c);
    for (const GameObject* f : PlayerFrogInsideIsland)
        if (auto c = rules::cell_of(*f)) board.human_frogs_on_island.push_back(*c);
    auto& rnd = engine().random();
    const std::optional<rules::Move> m =
        ai::fallback_move(board, [&rnd](int n) { return rnd.range_int(0, n); });
    if (!m) return false;
    GameObject* frog = nullptr;
    for (GameObject* f : AI_frogs_List)
        if (rules::cell_of(*f) == m->frog) frog = f;
    if (!frog) return false;
    ++fallback_moves_played;
    // Nothing of the attempts that failed may act on this move.
    AI_want_slide = AI_want_jump = false;
    AiDecidedToLeftSlide = AiDecidedToRightSlide = AiDecidedToUpSlide = AiDecidedToDownSlide = false;
    Ai_NoMoreLeft = Ai_NoMoreRight = Ai_NoMoreUp = Ai_NoMoreDown = false;
    set_pads_layer(engine::ignore_raycast_layer);
    hit = ray_at(*frog);
    selectedObject = frog;
    temp_gO_pos = frog->position();
    if (m->is_jump()) {
        // One hop, played by the jump sequence as any path of the search.
        drop_picked_path();
        for (GameObject* pad : lilypad_ref)
            if (pad->position().x == static_cast<float>(m->hops.front().x) &&
                pad->position().y == static_cast<float>(m->hops.front().y)) {
                if (auto* sr = pad->get_component<engine::SpriteRenderer>()) sr->sprite = board::sprites::lillypad_glowing;
                Selected_lilypad.push_back(pad);
            }
        all_availble_spaces.clear();
        start_routine("jump", jump());
        return true;
    }
    static const Vec3 dirs[4] = {left, right, up, down};
    const Vec3 d = dirs[static_cast<int>(m->slide)];
    set_off_slide(d);
    if (move == 1) {
        // The slide played is the first move, whatever the failed attempts' probes found open.
        bool_moveleft = bool_moveright = bool_moveup = bool_movedown = false;
        record_first_move(d);
    }
    return true;
}

void FrogController_AI::opening_pick() {
    AI_want_slide = true;
    if (Ai_frog_list2.empty()) {
        // No frog on the ring (a resumed or arranged board): choose as in later moves.
        AiTurn();
        return;
    }
    const int i = engine().random().range_int(0, static_cast<int>(Ai_frog_list2.size()));
    set_pads_layer(engine::ignore_raycast_layer);
    hit = ray_at(*Ai_frog_list2[static_cast<std::size_t>(i)]);
    selectedObject = hit ? hit.object : nullptr;
    start_routine("SlideAudio", SlideAudio());
    mouseclick = true;
}

void FrogController_AI::AiTurn() {
    AI_want_slide = true;
    set_pads_layer(engine::ignore_raycast_layer);
    IsAIDecidingYet = true;
    selectedObject = SelectAiFrog();
    IsAIDecidingYet = false;
    if (!selectedObject) {
        // The computer has no frog left to move: try again later (the game end stops it).
        retry();
        return;
    }
    hit = ray_at(*selectedObject);
    mouseclick = true;
}

void FrogController_AI::mainfunction() {
    probed_in_press_ = true;
    FrogControllerBase::mainfunction();
    if (!is_AI_Turn) return;
    start_routine("aigo", aigo());
    if (all_refused()) retry();
}

void FrogController_AI::on_neighbour_probed(Vec3 d, const engine::RaycastHit& neighbour,
                                            const engine::RaycastHit* beyond) {
    if (!is_AI_Turn) return;
    if (beyond) {
        if (!*beyond) {
            AI_want_jump = true;
            AI_want_slide = false;
        } else if (board::is_frog_tag(beyond->object->tag()) || beyond->object->tag() == bound_tag) {
            refused(d) = true;
        }
        return;
    }
    if (!neighbour) {
        decided(d) = true;
        if (move == 1) record_first_move(d);
    } else if (neighbour.object->tag() == bound_tag) {
        refused(d) = true;
    }
}

engine::Routine FrogController_AI::aigo() {
    co_await engine::WaitForSeconds{0.5};
    if (!AI_want_slide) co_return;
    const bool retried = AI_Decision_changer();
    if (!selectedObject) {
        AI_want_slide = false;
        if (!retried) retry();
        co_return;
    }
    if (AiDecidedToLeftSlide && !Ai_NoMoreLeft) {
        set_off_slide(left);
    } else if (AiDecidedToRightSlide && !Ai_NoMoreRight) {
        set_off_slide(right);
    } else if (AiDecidedToUpSlide && !Ai_NoMoreUp) {
        set_off_slide(up);
    } else if (AiDecidedToDownSlide && !Ai_NoMoreDown) {
        set_off_slide(down);
    } else {
        AI_want_slide = false;
        // Every decided direction is refused (the island rule refuses without
        // clearing the decision): nothing else would restart the turn.
        if (!retried) retry();
        co_return;
    }
    AiDecidedToLeftSlide = AiDecidedToRightSlide = AiDecidedToUpSlide = AiDecidedToDownSlide = false;
    AI_want_slide = false;
}

void FrogController_AI::set_off_slide(Vec3 d) {
    // The computer's slide: the target coordinate and the motion flag, no sound, no count.
    const Vec3 s = selectedObject->position();
    if (d.x != 0) target_x = s.x + d.x;
    else target_y = s.y + d.y;
    if (d.x < 0) left_slide_go = true;
    else if (d.x > 0) right_slide_go = true;
    else if (d.y > 0) up_slide_go = true;
    else down_slide_go = true;
}

void FrogController_AI::record_first_move(Vec3 d) {
    bool_moveleft = bool_moveleft || d.x < 0;
    bool_moveright = bool_moveright || d.x > 0;
    bool_moveup = bool_moveup || d.y > 0;
    bool_movedown = bool_movedown || d.y < 0;
    secondDircVal = d.x < 0 ? "left" : d.x > 0 ? "right" : d.y > 0 ? "up" : "down";
}

bool FrogController_AI::AI_Decision_changer() {
    if (!selectedObject) {
        retry();
        return true;
    }
    const Vec3 s = selectedObject->position();
    // A decided direction whose cell now holds a frog is dropped.
    const bool any = AiDecidedToLeftSlide || AiDecidedToRightSlide || AiDecidedToUpSlide || AiDecidedToDownSlide;
    if (any && !AllFrogs.empty()) {
        auto occupied = [&](float x, float y) {
            for (const GameObject* f : AllFrogs)
                if (f->position().x == x && f->position().y == y) return true;
            return false;
        };
        if (AiDecidedToLeftSlide && occupied(s.x - 1, s.y)) AiDecidedToLeftSlide = false;
        if (AiDecidedToRightSlide && occupied(s.x + 1, s.y)) AiDecidedToRightSlide = false;
        if (AiDecidedToDownSlide && occupied(s.x, s.y - 1)) AiDecidedToDownSlide = false;
        if (AiDecidedToUpSlide && occupied(s.x, s.y + 1)) AiDecidedToUpSlide = false;
    }
    // Slides on the rim point towards the island.
    SelectAiSlideDirection(selectedObject);
    // The island rule: an island frog's slides off the island are refused.
    island_rule();
    // Nothing left to slide: try again later.
    const bool none = !(AiDecidedToLeftSlide || AiDecidedToRightSlide || AiDecidedToUpSlide || AiDecidedToDownSlide);
    if (all_refused() || none) {
        retry();
        return true;
    }
    return false;
}

void FrogController_AI::island_rule() {
    if (!selectedObject) return;
    if (Ai_NoMoreLeft && Ai_NoMoreRight && Ai_NoMoreDown && (Ai_NoMoreUp || AllowToSlideOutside)) return;
    const Vec3 s = selectedObject->position();
    if (!on_island(s.x, s.y)) return;
    if (!Ai_NoMoreDown && !on_island(s.x, s.y - 1)) Ai_NoMoreDown = true;
    if (!Ai_NoMoreRight && !on_island(s.x + 1, s.y)) Ai_NoMoreRight = true;
    if (!Ai_NoMoreLeft && !on_island(s.x - 1, s.y)) Ai_NoMoreLeft = true;
    if (!Ai_NoMoreUp && !on_island(s.x, s.y + 1)) Ai_NoMoreUp = true;
}

void FrogController_AI::SelectAiSlideDirection(GameObject* frog) {
    if (!frog) return;
    if (!(AiDecidedToLeftSlide || AiDecidedToRightSlide || AiDecidedToUpSlide || AiDecidedToDownSlide)) return;
    const Vec3 p = frog->position();
    auto refuse = [this](Vec3 d) {
        if (decided(d)) {
            decided(d) = false;
            refused(d) = true;
        }
    };
    // Slides on the rim point towards the island.
    if (p.x >= 20 && p.x <= 21) {
        refuse(left);
        refuse(down);
        refuse(up);
    }
    if (p.x >= 26 && p.x <= 27) {
        refuse(right);
        refuse(down);
        refuse(up);
    }
    if (p.x >= 22 && p.x <= 25 && p.y >= 19 && p.y <= 20) {
        refuse(left);
        refuse(right);
        refuse(up);
    }
    if (p.x >= 22 && p.x <= 25 && p.y >= 13 && p.y <= 14) {
        refuse(left);
        refuse(right);
        refuse(down);
    }
}

bool FrogController_AI::slide_may_run(Vec3 d) const {
    if (d.x < 0) return !Ai_NoMoreLeft;
    if (d.x > 0) return !Ai_NoMoreRight;
    if (d.y > 0) return !Ai_NoMoreUp;
    return !Ai_NoMoreDown;
}

void FrogController_AI::on_slide_started() {
    // A human slide counts for its colour when it starts; the turn passes when it arrives.
    if (!selectedObject) return;
    if (selectedObject->tag() == board::tags::orange) movsOrng += 1;
    else if (selectedObject->tag() == board::tags::green) movsGrn += 1;
}

void FrogController_AI::on_slide_arrived() {
    move += 1;
    Ai_played_turn = false;
    set_pads_layer(engine::ignore_raycast_layer);
}

engine::Routine FrogController_AI::jump() {
    // Labels back by template, parked and inactive frogs included.
    for (const auto& o : scene().objects()) {
        if (o->name() == orange_object) o->set_tag(std::string(board::tags::orange));
        else if (o->name() == green_object) o->set_tag(std::string(board::tags::green));
    }
    // No playable step: slide instead, if a direction is open.
    if (Selected_lilypad.empty()) {
        island_rule();
        if (all_refused()) retry();
        else AI_want_slide = true;
        co_return;
    }
    // The hops.
    const bool computer = is_AI_Turn;
    const std::vector<GameObject*> path = Selected_lilypad;
    for (GameObject* pad : path) {
        unpick_pad(*pad);
        DestroyFuction(pad->position());
        co_await engine::WaitForSeconds{computer ? 1.7 : 1.5};
    }
    // The move counts for the mover's colour once its hops are done.
    if (selectedObject) {
        if (selectedObject->tag() == board::tags::orange) movsOrng += 1;
        else if (selectedObject->tag() == board::tags::green) movsGrn += 1;
    }
    all_availble_spaces.clear();
    Selected_lilypad.clear();
    if (selectedObject) set_select_anim(*selectedObject, board::select_rest);
    // A capturing sequence ends with the celebration.
    if (captured_in_sequence()) {
        if (auto code = board::celebration_code(get_pose(*selectedObject))) set_pose(*selectedObject, *code);
        co_await engine::WaitForSeconds{30 * engine().time().fixed_delta_time()};
        if (selectedObject) set_pose(*selectedObject, board::pose::celebrated);
        co_await engine::WaitForSeconds{30 * engine().time().fixed_delta_time()};
        OutFrog_tag.clear();
    }
    isFrogJumping = false;
    move += 1;
    selectedObject = nullptr;
}

// --- removal of a captured frog ---------------------------------------------------------

engine::Routine FrogController_AI::Drowing_forg(GameObject* Frog) {
    OutFrog_tag = Frog->tag();
    co_await engine::WaitForSeconds{0.1};
    // The slide-off by pose codes, first match wins.
    const int mover = selectedObject ? get_pose(*selectedObject) : 0;
    const int c = get_pose(*Frog);
    int variant;
    if (mover == 16 || mover == 17 || mover == 18 || mover == 19 || c == 8 || c == 15 || c == 11) variant = 0;
    else if (c == 5 || c == 14 || c == 6) variant = 1;
    else if (c == 1 || c == 12 || c == 9) variant = 2;
    else variant = 3;
    static constexpr const char* names[] = {"drowingfrogright", "drowingfrogDownright", "drowingfrogleft",
                                            "drowingfrogDownleft"};
    start_routine(names[variant], slide_off_ai(Frog, variant));
    co_await engine::WaitForSeconds{22.5 * engine().time().fixed_delta_time()};
    game_sound::play(drownSplashSound);
}

engine::Routine FrogController_AI::slide_off_ai(GameObject* Frog, int variant) {
    co_await engine::WaitForSeconds{0.1};
    const auto v = static_cast<board::SlideOff>(variant);
    Frog->set_rotation(board::slide_off_rotation(v));
    // One unit per second along the diagonal in physics-step lengths, as the
    // shared slide-off moves, so it does not depend on the frame rate.
    const engine::Vec2 d = board::slide_off_direction(v);
    const float x0 = Frog->position().x;
    const double t = engine().time().fixed_delta_time();
    for (;;) {
        const float x = Frog->position().x;
        if (d.x > 0 ? x >= x0 + 0.5f : x <= x0 - 0.5f) break;
        Vec3 p = Frog->position();
        p.x += d.x * static_cast<float>(t);
        p.y += d.y * static_cast<float>(t);
        Frog->set_position(p);
        co_await engine::WaitForSeconds{t};
    }
    // A computer frog captured in the human's turn leaves the computer's list.
    if (!is_AI_Turn) {
        const Vec3 fp = Frog->position();
        for (auto it = AI_frogs_List.begin(); it != AI_frogs_List.end(); ++it)
            if ((*it)->position().x == fp.x && (*it)->position().y == fp.y) {
                AI_frogs_List.erase(it);
                break;
            }
    }
    co_await engine::WaitForSeconds{0.05};
    Frog->set_position(board::parking_point);
    if (menu::PlayModeSelectionClassFields::isAutoSave) Save();
}

// --- presses, warnings, Go buttons ------------------------------------------------------

void FrogController_AI::warn(const std::string& text) {
    if (canvasTexts && shown(canvasTexts->PromotionPanel)) return;
    FrogControllerBase::warn(text);
}

void FrogController_AI::play_select_frog_sound() {
    if (!is_AI_Turn) FrogControllerBase::play_select_frog_sound();
}

void FrogController_AI::On_Go_ButtonClickP1() {
    if (Selected_lilypad.empty() || !selectedObject) return;
    if (is_player1_turn() && may(turn_rules::Action::launch_path, player_colour(true))) {
        start_routine("jump", jump());
        if (player1jump) player1jump->interactable = false;
        if (player2jump) player2jump->interactable = true;
        HighlightPlayer2Logo.raise();
    }
    if (auto* probe = selectedObject ? selectedObject->get_component<FrogProbe>() : nullptr; probe && probe->spriteObj) {
        if (selectedObject->tag() == board::tags::orange) probe->spriteObj->sprite = board::sprites::orangecircle;
        else if (selectedObject->tag() == board::tags::green) probe->spriteObj->sprite = board::sprites::green_sphere;
    }
}

void FrogController_AI::On_Go_ButtonClickP2() {
    // Player 2 is the computer, which launches its jumps itself.
}

// --- saved game ------------------------------------------------------------------------------

void FrogController_AI::Save() { SaveLoadManager_AI::SavePlayer(*this); }

void FrogController_AI::Load() {
    if (auto entries = SaveLoadManager_AI::LoadPlayer()) parse_saved_entries(*entries);
}

void FrogController_AI::register_class_fields(engine::Engine& e) {
    gameplay::ControllerStatics<FrogController_AI>::register_class_fields(e, "FrogController_AI");
    engine::register_class_field(e, "FrogController_AI.isUserPlayed", [] { return isUserPlayed.get(); });
    engine::register_class_field(e, "FrogController_AI.IsAIDecidingYet", [] { return IsAIDecidingYet.get(); });
}

void FrogController_AI::reset_class_fields() {
    if (!engine::has_active_context()) return;  // no game yet, nothing to reset
    gameplay::ControllerStatics<FrogController_AI>::reset_class_fields();
    isUserPlayed = false;
    IsAIDecidingYet = false;
}
