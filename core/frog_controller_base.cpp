/*
 * Runs the shared mechanics of the frog board: it builds the 8 by 8 grid, turns a press into a
 * selection, a slide or a jump path, moves the frogs and passes the turn. A press on a frog fills
 * four landing lists; a press on a pad pours them into all_availble_spaces, then extends
 * Selected_lilypad or starts a slide. Slides and hops only raise a direction flag and set a target
 * coordinate, and run_motion_blocks does the moving on later fixed steps. isFrogJumping and
 * selectedObject tie these parts together and must last until the motion is over. The layout has
 * to run first, since it fills the pad list and the direction vectors.
 */
#include "core/frog_controller_base.h"

#include <cmath>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/frog_probe.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/lilypad_info.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/keep_awake.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

using engine::GameObject;
using engine::Vec3;

namespace {

// A missing panel counts as hidden, so callers need no null checks of their own.
bool shown(const GameObject* o) { return o && o->active_in_hierarchy(); }

// Exact comparison is enough for resting frogs and pads: the layout uses whole coordinates and
// motion_block snaps a frog to its target.
bool differ_in_both(Vec3 a, Vec3 b) { return a.x != b.x && a.y != b.y; }

}  // namespace

// Takes grid indices as lay_out_board counts them, column then row from 1 to 8, not world
// coordinates.
bool FrogControllerBase::isLilypadInsideIsland(int x, int y) { return board::inside_island_indices(x, y); }

// --- layout -----------------------------------------------------------------

void FrogControllerBase::prepare_layout(bool resuming) {
    auto& prefs = engine().prefs();
    // Every sound of the scene is silent unless the menu's switch says otherwise
    // (the board's eight, the time-up pop-up's and the victory's).
    game_sound::mute_scene_if_off(scene());
    // Names, canvas, screen.
    cls.username = prefs.get_text(PrefKeys::Player1, "Player1");
    if (auto* canvas = scene().find_with_tag(board::tags::Canvas)) canvasTexts = canvas->get_component<CanvasTexts>();
    engine().keep_awake().set(true);
    // Counters.
    cls.movsOrng = 0;
    cls.movsGrn = 0;
    // A resumed game gets its move number from apply_loaded_game instead.
    if (!resuming) cls.move = 1;
    current_tag = std::string(board::tags::orange);
}

// Cell (c, r) lies at x = 19 + c and y = 21 - r, so (1, 1) is at (20, 20) and (8, 8) at (27, 13).
// Both orders fill the same cells; only the order of creation differs.
void FrogControllerBase::lay_out_board(LayoutOrder order, float pad_z) {
    auto& sc = scene();
    // Places at xpos and ypos, not at its arguments, so grid must set both before the call. The
    // arguments only decide the colour and whether the cell belongs to the island, which gets no
    // frog.
    auto make_frog = [&](int c, int r) {
        if (isLilypadInsideIsland(c, r)) return;
        // Colours alternate like a chessboard: an odd sum such as 1 + 2 takes the orange prefab,
        // an even one the green.
        const engine::Prefab& t = ((r + c) % 2 != 0) ? orange : green;
        sc.instantiate(t, {xpos, ypos, board::frog_z});
    };
    auto make_pad = [&](int c, int r) {
        GameObject& pad = sc.instantiate(lilypads, {xpos, ypos, pad_z});
        if (isLilypadInsideIsland(c, r)) {
            if (auto* sr = pad.get_component<engine::SpriteRenderer>()) sr->sprite = board::sprites::lilypad_island;
            // unpick_pad reads this flag later to give the pad its island look back.
            if (auto* info = pad.get_component<LilypadInfo>()) info->IsOnIsland = true;
        }
    };
    auto grid = [&](bool frogs, bool pads) {
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                xpos = static_cast<float>(19 + c);
                ypos = static_cast<float>(21 - r);
                if (frogs) make_frog(c, r);
                if (pads) make_pad(c, r);
            }
            xpos = 20;
        }
        ypos = 20 - 8;
    };
    if (order == LayoutOrder::pad_under_each_frog) {
        grid(true, true);
    } else {
        grid(false, true);
        grid(true, false);
    }
    // Every pad, for the layer switches of a press.
    lilypad_ref = sc.find_all_with_tag(board::tags::backCircle);
    // The controller's own directions (its object is not rotated).
    up = {0, 1, 0};
    down = {0, -1, 0};
    left = {-1, 0, 0};
    right = {1, 0, 0};
    // First pose codes by block, orange frogs first.
    for (auto tag : {board::tags::orange, board::tags::green})
        for (GameObject* f : sc.find_all_with_tag(tag)) {
            const Vec3 p = f->position();
            // The casts truncate, which loses nothing here because the cells lie on whole
            // coordinates.
            set_pose(*f, board::first_pose_code(static_cast<int>(p.x), static_cast<int>(p.y)));
        }
}

// --- neighbour search, first level -----------------------------------------

void FrogControllerBase::add_landing(Vec3 d, Vec3 cell) {
    // d is one of the four unit directions, so a zero x leaves only up and down to tell apart.
    if (d.x < 0) left_availble_jump_space.push_back(cell);
    else if (d.x > 0) right_availble_jump_space.push_back(cell);
    else if (d.y > 0) up_availble_jump_space.push_back(cell);
    else down_availble_jump_space.push_back(cell);
}

// Leaves all_availble_spaces alone, so landings poured in by an earlier pad click stay open for
// the next step of the path.
void FrogControllerBase::clear_landing_lists() {
    left_availble_jump_space.clear();
    right_availble_jump_space.clear();
    up_availble_jump_space.clear();
    down_availble_jump_space.clear();
}

// Looks for jumps from the pressed frog in four directions. With the frog at (22, 15) and a
// jumpable one at (23, 15), a second ray from that neighbour finds nothing, so (24, 15) is
// recorded and rayforright continues from there. The pads must already be on the ignored layer, as
// handle_press arranges, or they could stand in the way of the rays.
void FrogControllerBase::mainfunction() {
    if (!hit || !board::is_frog_tag(hit.object->tag())) return;
    auto& sc = scene();
    const Vec3 s = hit.object->position();
    // The four neighbour rays.
    hitleft = board::probe_ray(sc, s + left * board::probe_offset, left, board::probe_length);
    hitright = board::probe_ray(sc, s + right * board::probe_offset, right, board::probe_length);
    hitup = board::probe_ray(sc, s + up * board::probe_offset, up, board::probe_length);
    hitdown = board::probe_ray(sc, s + down * board::probe_offset, down, board::probe_length);
    // Left, right, up, down: record the landing, continue the chain from it, then mark the jumped frog.
    struct Step {
        engine::RaycastHit* ray;
        Vec3 d;
        // The FrogProbe method that carries the chain on in the same direction.
        void (FrogProbe::*continue_with)(Vec3);
    };
    const Step steps[] = {{&hitleft, left, &FrogProbe::rayforleft},
                          {&hitright, right, &FrogProbe::rayforright},
                          {&hitup, up, &FrogProbe::rayforup},
                          {&hitdown, down, &FrogProbe::rayfordown}};
    for (const Step& st : steps) {
        if (!board::is_jumpable(*st.ray)) {
            // The hook hears of a direction without a jumpable neighbour too; the null tells it
            // that no second ray was cast.
            on_neighbour_probed(st.d, *st.ray, nullptr);
            continue;
        }
        GameObject* n = st.ray->object;
        const Vec3 np = n->position();
        localrayhit = board::probe_ray(sc, np + st.d * board::probe_offset, st.d, board::probe_length);
        on_neighbour_probed(st.d, *st.ray, &localrayhit);
        // Something stands behind the neighbour, so there is no room to land.
        if (localrayhit) continue;
        const Vec3 landing = np + st.d;
        avaiJmpPos = landing;
        add_landing(st.d, landing);
        if (FrogProbe* probe = probe_of(*n)) (probe->*st.continue_with)(landing);
        board::mark_jumped(*n);
    }
}

// Turns the marker tags back into the plain colours. handle_press calls it straight after the
// search, because the colour comparisons and tag lookups that follow expect plain tags.
void FrogControllerBase::relabel_marked_frogs() {
    auto& sc = scene();
    for (GameObject* f : sc.find_all_with_tag(board::tags::neworange)) f->set_tag(std::string(board::tags::orange));
    for (GameObject* f : sc.find_all_with_tag(board::tags::newgreen)) f->set_tag(std::string(board::tags::green));
}

// --- press handling ----------------------------------------------------------

bool FrogControllerBase::motion_flag_set() const {
    // True only while a frog is actually travelling. Between two hops of a path the flags are
    // down, so code that must wait for the whole path has to look at isFrogJumping as well.
    return up_slide_go || down_slide_go || left_slide_go || right_slide_go || up_jump_go || down_jump_go ||
           left_jump_go || right_jump_go;
}

engine::GameObject* FrogControllerBase::warning_panel() const {
    return canvasTexts ? canvasTexts->WarningPanel : nullptr;
}

bool FrogControllerBase::blocking_panel_shown() const {
    return shown(TossPanel) || shown(warning_panel()) || shown(UserStatsPanel) || shown(LeaderboardPanel) ||
           shown(QuitPanelP1) || shown(QuitPanelP2) || shown(VictoryPanel) || shown(InstructionPanel);
}

void FrogControllerBase::set_pads_layer(int layer) {
    // Uses the list taken at layout instead of a tag lookup, so picked pads, whose tag is
    // newbackCircle, switch layers too.
    for (GameObject* pad : lilypad_ref) pad->set_layer(layer);
}

engine::Vec2 FrogControllerBase::pointer_world() const {
    const auto& in = engine().input();
    const engine::Camera* cam = scene().main_camera();
    // Without a camera the pointer position is passed on unconverted.
    return cam ? cam->screen_to_world(in.pointer_position(), engine().screen_size()) : in.pointer_position();
}

engine::RaycastHit FrogControllerBase::pointer_test(engine::Vec2 world) const {
    // A ray of zero length tests just the point under the pointer.
    return scene().physics().raycast(world, {0, 0}, 0.0f);
}

void FrogControllerBase::warn(const std::string& text) {
    // Without the canvas texts the warning is dropped silently.
    if (canvasTexts) canvasTexts->ShowWarning(text);
}

void FrogControllerBase::play_select_frog_sound() {
    game_sound::play(selectFrogSound);
}

void FrogControllerBase::set_select_anim(GameObject& frog, int value) {
    if (auto* a = frog.get_component<engine::Animator>()) a->set_integer(board::select_param, value);
}

void FrogControllerBase::handle_press() {
    // The caller must have filled hit while the pads were still in the pointer test; this object
    // is kept although the pads leave the test further down.
    GameObject* h = hit ? hit.object : nullptr;
    // Pre-checks: a new selection of the own colour drops the landings; the
    // opponent's frog with nothing selected warns.
    if (h) {
        const bool is_frog = board::is_frog_tag(h->tag());
        if (selectedObject && is_frog && h->tag() == current_tag) {
            // The search below only appends, so the landings of the earlier selection have to go
            // first.
            clear_landing_lists();
        } else if (!selectedObject && is_frog && h->tag() != current_tag) {
            warn(current_tag == board::tags::green ? "Please Select Green Color Frog"
                                                   : "Please Select Orange Color Frog");
        }
    }
    // Pads out of the pointer test and the search until the pointer is released.
    set_pads_layer(engine::ignore_raycast_layer);
    // Even a press on nothing has switched the pads off above, so dragging the held pointer onto a
    // pad does not click it.
    if (!h) return;
    const bool own_frog = h->tag() == current_tag;
    // The neighbour search of an own frog.
    if (own_frog) {
        mainfunction();
        relabel_marked_frogs();
    }
    // Selection, with enough time left on the clock.
    if (own_frog && selection_allowed() && may(turn_rules::Action::select_frog, h->tag())) {
        announce(Announcement::frog_selected, *h);
        // Only frogs showing the selected value are put back to rest; a captured frog keeps its
        // own value.
        for (auto tag : {board::tags::orange, board::tags::green})
            for (GameObject* f : scene().find_all_with_tag(tag))
                if (auto* a = f->get_component<engine::Animator>();
                    a && a->get_integer(board::select_param) == board::select_selected)
                    a->set_integer(board::select_param, board::select_rest);
        set_select_anim(*h, board::select_selected);
        drop_picked_path();
        // Landings of the frog chosen before must not be offered to this one. The new ones wait in
        // the four direction lists until a pad is clicked.
        all_availble_spaces.clear();
        // While a frog is travelling, selectedObject must keep pointing at it, since the motion
        // blocks move whatever it names.
        if (!motion_flag_set()) {
            selectedObject = h;
            play_select_frog_sound();
            // The path end starts at the frog's own cell; pick_pad moves it on with each step.
            temp_gO_pos = h->position();
        }
    }
    // A pad: a jump step or a slide for the selected frog.
    if (h->tag() == board::tags::backCircle && selectedObject && pad_click_allowed() &&
        may(turn_rules::Action::pad_click, selectedObject->tag()))
        handle_pad_click(*h);
}

// Tries the pad as a jump step and then as a slide. The two do not clash: a jump step is measured
// from the path end and needs exactly two cells with a frog between, while a slide is measured
// from the frog and covers one cell.
void FrogControllerBase::handle_pad_click(GameObject& pad) {
    const Vec3 p = pad.position();
    const Vec3 s = selectedObject->position();
    // Every landing found so far.
    for (auto* list : {&left_availble_jump_space, &right_availble_jump_space, &down_availble_jump_space,
                       &up_availble_jump_space})
        all_availble_spaces.insert(all_availble_spaces.end(), list->begin(), list->end());
    // A jump step from the path end.
    try_pick_jump_step(pad);
    // A slide from the frog's own cell (the opening rule at moves 1 and 2).
    if (cls.move == 1 || cls.move == 2) {
        apply_opening_rule(s, p);
    } else if ((s.x == p.x || s.y == p.y) && std::fabs(s.x - p.x) <= 1.01f && std::fabs(s.y - p.y) <= 1.01f) {
        // With the frog at (22, 15) and the pad at (22, 16), s.y is the smaller, so the frog moves
        // up. Vertical cases come first; x decides only when y is equal.
        if (s.y < p.y) moveUp();
        else if (s.y > p.y) moveDown();
        else if (s.x < p.x) moveRight();
        else moveLeft();
    } else if (differ_in_both(s, p) && Selected_lilypad.empty()) {
        // Silent once a path is being picked, because a path may turn corners and its next pad may
        // then lie diagonally from the frog itself.
        warn("Frog cannot be moved diagonally");
    }
    // A click that started nothing drops the lists (their cells stay in all_availble_spaces).
    if (!motion_flag_set()) clear_landing_lists();
}

// Same row or column and at most two cells away; the extra 0.01 absorbs rounding. From (22, 15),
// the cell (24, 15) passes and (24, 17) fails. One cell passes as well, but frog_between rejects
// that later.
bool FrogControllerBase::within_hop_reach(Vec3 from, Vec3 to) {
    return std::fabs(from.x - to.x) <= 2.01f && std::fabs(from.y - to.y) <= 2.01f && (from.x == to.x || from.y == to.y);
}

// Built once and then reused. Captured frogs stay in the list, which does no harm because
// frog_between reads current positions and those frogs have been moved to the parking point.
void FrogControllerBase::fill_all_frogs() {
    if (!AllFrogs.empty()) return;
    for (auto tag : {board::tags::orange, board::tags::green})
        for (GameObject* f : scene().find_all_with_tag(tag)) AllFrogs.push_back(f);
}

// Expects two cells in one row or column and is true only when they are exactly two apart with a
// frog in the middle. From (22, 15) to (24, 15), a frog at (23, 15) matches both to.x - 1 and
// from.x + 1.
bool FrogControllerBase::frog_between(Vec3 from, Vec3 to) const {
    for (const GameObject* f : AllFrogs) {
        const Vec3 fp = f->position();
        const bool between =
            from.x != to.x
                ? fp.y == from.y && ((fp.x == to.x - 1 && fp.x == from.x + 1) || (fp.x == to.x + 1 && fp.x == from.x - 1))
                : fp.x == from.x && ((fp.y == to.y - 1 && fp.y == from.y + 1) || (fp.y == to.y + 1 && fp.y == from.y - 1));
        if (between) return true;
    }
    return false;
}

bool FrogControllerBase::try_pick_jump_step(GameObject& pad) {
    const Vec3 p = pad.position();
    bool picked = false;
    // Indexed: picking appends nothing to the list, but keep it safe all the same.
    for (std::size_t i = 0; i < all_availble_spaces.size(); ++i) {
        if (!board::same_cell(all_availble_spaces[i], p)) continue;
        // Read again for each entry: after a pick the path end is p itself, so a second copy of
        // the same landing finds no frog between and the pad is not picked twice.
        const Vec3 e = temp_gO_pos;
        if (!within_hop_reach(e, p)) continue;
        fill_all_frogs();
        if (frog_between(e, p)) {
            pick_pad(pad);
            picked = true;
        }
    }
    return picked;
}

// Appends the pad to the path. The new tag keeps handle_press from taking it as a clickable pad
// again, so a path cannot use the same pad twice.
void FrogControllerBase::pick_pad(GameObject& pad) {
    if (auto* sr = pad.get_component<engine::SpriteRenderer>()) sr->sprite = board::sprites::lillypad_glowing;
    announce(Announcement::pad_picked, pad);
    pad.set_tag(std::string(board::tags::newbackCircle));
    Selected_lilypad.push_back(&pad);
    game_sound::play(selectLilyPadSound);
    // The next step is measured from this pad, not from the frog.
    temp_gO_pos = pad.position();
}

// Undoes the look and the tag set by pick_pad but leaves Selected_lilypad alone; the caller deals
// with the list.
void FrogControllerBase::unpick_pad(GameObject& pad) {
    const auto* info = pad.get_component<LilypadInfo>();
    if (auto* sr = pad.get_component<engine::SpriteRenderer>())
        sr->sprite = (info && info->IsOnIsland) ? board::sprites::lilypad_island : board::sprites::lillypad;
    pad.set_tag(std::string(board::tags::backCircle));
}

void FrogControllerBase::drop_picked_path() {
    // Pads are restored before the list is cleared, since the list is the only record of which
    // ones glow.
    for (GameObject* pad : Selected_lilypad) unpick_pad(*pad);
    Selected_lilypad.clear();
}

// Move 1 may go to any neighbouring cell and its direction is remembered; move 2 must go the
// opposite way. If the first frog went up, the second pad must have a smaller y than its frog. The
// flags must therefore outlive move 1, and a resumed game gets them back from secondDircVal.
void FrogControllerBase::apply_opening_rule(Vec3 s, Vec3 p) {
    if (differ_in_both(s, p)) {
        warn("Frog cannot be moved diagonally");
        return;
    }
    // A pad further than one cell away is ignored without a warning.
    if (!(std::fabs(s.x - p.x) <= 1.01f && std::fabs(s.y - p.y) <= 1.01f)) return;
    if (cls.move == 1) {
        if (s.y < p.y) {
            bool_moveup = true;
            cls.secondDircVal = "up";
        } else if (s.y > p.y) {
            bool_movedown = true;
            cls.secondDircVal = "down";
        } else if (s.x < p.x) {
            bool_moveright = true;
            cls.secondDircVal = "right";
        } else {
            bool_moveleft = true;
            cls.secondDircVal = "left";
        }
        if (bool_moveup) moveUp();
        else if (bool_movedown) moveDown();
        else if (bool_moveright) moveRight();
        else if (bool_moveleft) moveLeft();
        // The slide may already have raised cls.move to 2 through timerEnded; returning here keeps
        // the same click from being judged by the second-move rule.
        return;
    }
    // Move 2: the opposite way of the first move.
    set_select_anim(*selectedObject, board::select_rest);
    if (bool_moveup) {
        // A sideways pad fails this test too and gets the same warning.
        if (s.y > p.y) moveDown();
        else warn("For second move, move frog in downward direction");
    } else if (bool_movedown) {
        if (s.y < p.y) moveUp();
        else warn("For second move, move frog in upward direction");
    } else if (bool_moveright) {
        if (s.x > p.x) moveLeft();
        else warn("For second move, move frog in left direction");
    } else if (bool_moveleft) {
        if (s.x < p.x) moveRight();
        else warn("For second move, move frog in right direction");
    }
}

// --- slides -------------------------------------------------------------------

void FrogControllerBase::start_slide(bool& flag, Vec3 d) {
    // Starts a slide of one cell along d; motion_block carries it out. The hit must still hold the
    // clicked pad, because it is what the straight-line check looks at.
    if (!selectedObject || !hit) return;
    const Vec3 s = selectedObject->position(), p = hit.object->position();
    // Only in a straight line.
    if (differ_in_both(s, p)) return;
    // The frog's ring goes out as it sets off (also when the slide is one replayed from elsewhere).
    set_select_anim(*selectedObject, board::select_rest);
    // The flag and the coordinate at which the slide stops.
    flag = true;
    // From y = 15 with d pointing up, the target is 16. Only the coordinate along d is set, as the
    // other one does not change.
    if (d.y != 0) target_y = s.y + d.y;
    else target_x = s.x + d.x;
    // Stays true until the frog arrives, which holds off new presses and the end of the turn by
    // the clock.
    isFrogJumping = true;
    // Hand-over (where the mode hands over at the start).
    on_slide_started();
    announce(Announcement::frog_moved, *selectedObject);
    // A slide ends the selection: pads picked for a jump path would otherwise
    // stay glowing and could be launched later without a frog.
    drop_picked_path();
    // The slide sound, a moment after the frog sets off.
    start_routine("SlideAudio", SlideAudio());
}

// Each of these pairs a flag with its direction, and run_motion_blocks must use the same pairs.
void FrogControllerBase::moveUp() { start_slide(up_slide_go, up); }
void FrogControllerBase::moveDown() { start_slide(down_slide_go, down); }
void FrogControllerBase::moveLeft() { start_slide(left_slide_go, left); }
void FrogControllerBase::moveRight() { start_slide(right_slide_go, right); }

void FrogControllerBase::on_slide_started() {
    // The turn passes to the opponent the moment the slide starts.
    timerEnded();
    // Pads out of the rays while the frog slides.
    if (selectedObject) set_pads_layer(engine::ignore_raycast_layer);
}

engine::Routine FrogControllerBase::SlideAudio() {
    co_await engine::WaitForSeconds{0.1};
    game_sound::play(slideSound);
}

engine::Routine FrogControllerBase::JumpAudio() {
    co_await engine::WaitForSeconds{0.1};
    game_sound::play(jumpSound);
}

// --- hops and removal ---------------------------------------------------------

void FrogControllerBase::DestroyFuction(Vec3 destination) {
    // Starts a single hop to the destination and, when an opponent is jumped over, its capture.
    // From (22, 15) to (24, 15) it sets target_x to 24 and casts a ray left from just beside the
    // destination, which meets the frog at (23, 15).
    if (!selectedObject) return;
    // Pads stay out of the rays while the frog moves.
    set_pads_layer(engine::ignore_raycast_layer);
    const Vec3 f = selectedObject->position();
    // Direction, target and the probe for the frog jumped over.
    Vec3 origin{}, dir{};
    bool moves = true;
    if (destination.y > f.y) {
        up_jump_go = true;
        target_y = destination.y;
        origin = {destination.x, destination.y - board::probe_offset, destination.z};
        dir = down;
    } else if (destination.y < f.y) {
        down_jump_go = true;
        target_y = destination.y;
        origin = {destination.x, destination.y + board::probe_offset, destination.z};
        dir = up;
    } else if (destination.x > f.x) {
        right_jump_go = true;
        target_x = destination.x;
        origin = {destination.x - board::probe_offset, destination.y, destination.z};
        dir = left;
    } else if (destination.x < f.x) {
        left_jump_go = true;
        target_x = destination.x;
        origin = {destination.x + board::probe_offset, destination.y, destination.z};
        dir = right;
    } else {
        // The destination is the frog's own cell: no flag is raised and no capture is looked for.
        moves = false;
    }
    if (moves) {
        isFrogJumping = true;
        // The frog between.
        jmp_hit = board::probe_ray(scene(), origin, dir, board::probe_length);
        // An opponent frog is captured; the mover's own colour is jumped unharmed.
        if (jmp_hit && jmp_hit.object->tag() != selectedObject->tag()) {
            // Announced before the routine below starts to change the captured frog.
            announce(Announcement::frog_captured, *jmp_hit.object);
            if (board::is_frog_tag(jmp_hit.object->tag())) start_routine("Drowing_forg", Drowing_forg(jmp_hit.object));
        }
    }
    // The hop is announced and heard.
    announce(Announcement::frog_moved, *selectedObject);
    start_routine("JumpAudio", JumpAudio());
}

// The pad gets its plain look back as the frog sets off for it, so only the steps still ahead keep
// glowing.
void FrogControllerBase::hop_to(GameObject& pad) {
    unpick_pad(pad);
    DestroyFuction(pad.position());
}

void FrogControllerBase::hop_landed() { up_jump_go = down_jump_go = left_jump_go = right_jump_go = false; }

engine::Routine FrogControllerBase::jump() {
    // The turn passes before the first hop. current_tag still holds the mover's colour here, so
    // the move is credited to the right side.
    timerEnded();
    // A copy, because other code runs during the waits and may change Selected_lilypad.
    const std::vector<engine::GameObject*> path = Selected_lilypad;
    for (engine::GameObject* pad : path) {
        hop_to(*pad);
        co_await engine::WaitForSeconds{1.7};
        hop_landed();
    }
    on_hops_done();
    end_of_path();
    if (begin_celebration()) {
        co_await engine::WaitForSeconds{celebration_seconds()};
        end_celebration();
    }
    // Held until the celebration is over, so no new press is taken in the meantime. selectedObject
    // is dropped just as late, since the hops and both celebration steps use it.
    isFrogJumping = false;
    selectedObject = nullptr;
    on_jump_over();
}

void FrogControllerBase::end_of_path() {
    // The pads need no unpick_pad here, as hop_to has already restored each one.
    all_availble_spaces.clear();
    Selected_lilypad.clear();
    if (selectedObject) set_select_anim(*selectedObject, board::select_rest);
}

// Returns true after a capture even when the current pose has no celebration code; the pose then
// stays as it is, but jump still waits.
bool FrogControllerBase::begin_celebration() {
    if (!captured_in_sequence() || !selectedObject) return false;
    if (auto code = board::celebration_code(get_pose(*selectedObject))) set_pose(*selectedObject, *code);
    return true;
}

void FrogControllerBase::end_celebration() {
    if (selectedObject) set_pose(*selectedObject, board::pose::celebrated);
    // Forgets the capture, so the next path celebrates only if it makes one of its own.
    OutFrog_tag.clear();
}

// Counted in fixed steps: with a step of 0.02 s this gives 0.56 s.
double FrogControllerBase::celebration_seconds() const { return 28 * engine().time().fixed_delta_time(); }

// Goes through the animator held by the frog's probe, whereas set_select_anim uses the one on the
// frog itself. A frog without either is left unchanged.
void FrogControllerBase::set_pose(GameObject& frog, int code) {
    if (FrogProbe* p = probe_of(frog); p && p->animator) p->animator->set_integer(board::pose_param, code);
}

int FrogControllerBase::get_pose(GameObject& frog) const {
    if (FrogProbe* p = probe_of(frog); p && p->animator) return p->animator->get_integer(board::pose_param);
    // Also returned when there is no animator, so 0 does not prove that the frog has that pose.
    return 0;
}

// Compares the colour noted by Drowing_forg with the mover's; the note lasts until end_celebration
// clears it.
bool FrogControllerBase::captured_in_sequence() const {
    return selectedObject && !OutFrog_tag.empty() && OutFrog_tag != selectedObject->tag();
}

// Runs beside jump, which does not wait for it, so the mover may hop on while this frog goes down.
// Frog must stay alive through the waits.
engine::Routine FrogControllerBase::Drowing_forg(GameObject* Frog) {
    // The frog is marked as captured.
    OutFrog_tag = Frog->tag();
    set_pose(*Frog, board::pose::captured);
    set_select_anim(*Frog, board::select_captured);
    co_await engine::WaitForSeconds{0.1};
    // The slide-off that matches the frog's facing. A frog whose animation has
    // already left its rest or freeze state slides off down-left rather than
    // staying on the board as a captured frog that still counts.
    std::string state;
    if (FrogProbe* p = probe_of(*Frog); p && p->animator) state = p->animator->current_state();
    const board::SlideOff variant = board::slide_off_for_state(state).value_or(board::SlideOff::down_left);
    // Turned before the matching slide-off starts, so picture and movement agree from its first
    // step.
    Frog->set_rotation(board::slide_off_rotation(variant));
    switch (variant) {
        case board::SlideOff::right: start_routine("drowingfrogright", drowingfrogright(Frog)); break;
        case board::SlideOff::down_right: start_routine("drowingfrogDownright", drowingfrogDownright(Frog)); break;
        case board::SlideOff::left: start_routine("drowingfrogleft", drowingfrogleft(Frog)); break;
        case board::SlideOff::down_left: start_routine("drowingfrogDownleft", drowingfrogDownleft(Frog)); break;
    }
    // The splash, once the frog has gone under.
    co_await engine::WaitForSeconds{23.5 * engine().time().fixed_delta_time()};
    game_sound::play(drownSplashSound);
}

// The numbers 0 to 3 are cast back to board::SlideOff in slide_off, so they must follow the
// numbering of that enum.
engine::Routine FrogControllerBase::drowingfrogright(GameObject* Frog) { return slide_off(Frog, 0); }
engine::Routine FrogControllerBase::drowingfrogDownright(GameObject* Frog) { return slide_off(Frog, 1); }
engine::Routine FrogControllerBase::drowingfrogleft(GameObject* Frog) { return slide_off(Frog, 2); }
engine::Routine FrogControllerBase::drowingfrogDownleft(GameObject* Frog) { return slide_off(Frog, 3); }

engine::Routine FrogControllerBase::slide_off(GameObject* Frog, int variant) {
    // One unit per second along the diagonal in fixed steps, so the slide-off
    // does not depend on the frame rate and stands still while time is frozen.
    const auto v = static_cast<board::SlideOff>(variant);
    const engine::Vec2 d = board::slide_off_direction(v);
    const float x0 = Frog->position().x;
    const double t = engine().time().fixed_delta_time();
    for (;;) {
        const float x = Frog->position().x;
        // Ends after half a cell sideways: starting at x = 23 and going right, it stops at 23.5 or
        // just past it. Only x is tested, so each direction needs a non-zero d.x, or the loop
        // would never end.
        const bool done = d.x > 0 ? x >= x0 + 0.5f : x <= x0 - 0.5f;
        if (done) break;
        Vec3 p = Frog->position();
        p.x += d.x * static_cast<float>(t);
        p.y += d.y * static_cast<float>(t);
        Frog->set_position(p);
        co_await engine::WaitForSeconds{t};
    }
    // The frog is parked instead of destroyed, so the pointers kept in AllFrogs stay valid.
    Frog->set_position(board::parking_point);
    // Called last, so a save made by the hook records the final position.
    on_frog_parked();
}

// --- motion blocks ------------------------------------------------------------

void FrogControllerBase::motion_block(bool& flag, Vec3 d, float speed, bool is_jump) {
    // Advances one slide or hop by a single fixed step, or finishes it. A lowered flag or a
    // missing frog makes the call do nothing, so all directions can be called on every step.
    if (!flag || !selectedObject) return;
    GameObject& frog = *selectedObject;
    FrogProbe* probe = probe_of(frog);
    const std::string state = (probe && probe->animator) ? probe->animator->current_state() : std::string();
    const float dt = static_cast<float>(engine().time().fixed_delta_time());
    Vec3 p = frog.position();
    bool moving;
    // With <= a frog exactly on its target takes one more step, and the next call snaps it back. A
    // downward hop uses > and finishes as soon as it reaches the target.
    if (d.y > 0) moving = p.y <= target_y;
    else if (d.y < 0) moving = is_jump ? p.y > target_y : p.y >= target_y;
    else if (d.x < 0) moving = p.x >= target_x;
    else moving = p.x <= target_x;

    if (moving) {
        // Drawn above its resting order of 2 while it travels; arrival puts it back.
        if (probe && probe->spriteObj) probe->spriteObj->draw_order = 3;
        std::optional<int> code;
        // Vertical codes depend on the current animation state and may be absent, in which case
        // the pose is kept.
        if (d.y != 0) code = board::vertical_motion_code(state, d.y > 0);
        else code = d.x < 0 ? board::pose::moving_left : board::pose::moving_right;
        if (code) set_pose(frog, *code);
        frog.set_position(p + d * (speed * dt));
        return;
    }
    // Arrival: exactly on the target coordinate.
    if (d.y != 0) p.y = target_y;
    else p.x = target_x;
    // The last step usually overshoots, and the cell comparisons elsewhere are exact, so a
    // leftover fraction would break them.
    frog.set_position(p);
    std::optional<int> code;
    if (d.y != 0) code = board::vertical_arrival_code(state, d.y > 0);
    else code = d.x < 0 ? board::pose::rest_left : board::pose::rest_right;
    if (code) set_pose(frog, *code);
    if (probe && probe->spriteObj) probe->spriteObj->draw_order = 2;
    flag = false;
    // Only a slide is over at this point. A hop may be followed by another, so jump keeps both
    // values and clears them after the whole path.
    if (!is_jump) {
        isFrogJumping = false;
        selectedObject = nullptr;
        on_slide_arrived();
    }
}

void FrogControllerBase::run_motion_blocks() {
    // Slides can be held back by slide_may_run, hops cannot. One cell at 1.5 units a second takes
    // as long as two cells at 3, about 0.67 s.
    if (slide_may_run(up)) motion_block(up_slide_go, up, 1.5f, false);
    if (slide_may_run(down)) motion_block(down_slide_go, down, 1.5f, false);
    if (slide_may_run(left)) motion_block(left_slide_go, left, 1.5f, false);
    if (slide_may_run(right)) motion_block(right_slide_go, right, 1.5f, false);
    motion_block(up_jump_go, up, 3.0f, true);
    motion_block(down_jump_go, down, 3.0f, true);
    motion_block(left_jump_go, left, 3.0f, true);
    motion_block(right_jump_go, right, 3.0f, true);
}

// --- who may act -----------------------------------------------------------------

turn_rules::TurnView FrogControllerBase::turn_view() const {
    turn_rules::TurnView t;
    t.move = cls.move;
    // Both are needed: isFrogJumping covers the rests between hops, the flags cover the travelling
    // itself.
    t.frog_moving = isFrogJumping || motion_flag_set();
    if (selectedObject) t.selected_colour = selectedObject->tag();
    t.path_picked = !Selected_lilypad.empty();
    return t;
}

// Puts the question to the shared turn rules with a fresh snapshot, so the answer holds only for
// this moment.
bool FrogControllerBase::may(turn_rules::Action action, std::string_view acting_colour) const {
    return turn_rules::allowed(turn_view(), action, acting_colour);
}

std::string FrogControllerBase::player_colour(bool player1) const {
    const std::string p1 = player1_colour();
    // An empty colour means it is not known yet, and both players then get an empty answer.
    // Without this test, player 2 would be given orange.
    if (player1 || p1.empty()) return p1;
    return std::string(p1 == board::tags::orange ? board::tags::green : board::tags::orange);
}

// Clears what the player had begun, so that the next one does not inherit a selected frog, a
// glowing path or old landings. The ring goes out first, while the frog is still known.
void FrogControllerBase::drop_expired_turn() {
    if (selectedObject) set_select_anim(*selectedObject, board::select_rest);
    selectedObject = nullptr;
    drop_picked_path();
    all_availble_spaces.clear();
    clear_landing_lists();
}

// --- turn flow ------------------------------------------------------------------

bool FrogControllerBase::is_player1_turn() const {
    // With coin value 1 player 1 has the odd moves, with 2 the even ones; for any other value the
    // answer is false on every move. So at coin 2, move 4 belongs to player 1.
    const int coin = coin_toss_value();
    const bool odd = cls.move % 2 != 0;
    return (coin == 1 && odd) || (coin == 2 && !odd);
}

// Works out the colour from cls.move on each call, so code that changes the move number needs no
// further update. Until the next call, current_tag still names the previous side.
void FrogControllerBase::turn_display() {
    // The colour to move.
    current_tag = std::string(cls.move % 2 != 0 ? board::tags::orange : board::tags::green);
    const bool p1_active = current_tag == player1_colour();
    // Name highlight.
    if (canvasTexts) {
        auto mark = [](engine::UiText* t, int v) {
            if (!t) return;
            if (auto* a = t->game_object().get_component<engine::Animator>()) a->set_integer("Playername", v);
        };
        mark(canvasTexts->player1name, p1_active ? 1 : 0);
        mark(canvasTexts->player2name, p1_active ? 0 : 1);
    }
    // Go buttons and logos, unless a frog is on its way.
    if (!isFrogJumping) {
        // Skipped while a frog moves, so the button states set at launch stay. Otherwise this runs
        // on each call, and the logo events are raised repeatedly for the same turn.
        if (player1jump) player1jump->interactable = p1_active;
        if (player2jump) player2jump->interactable = !p1_active;
        if (p1_active) cls.HighlightPlayer1Logo.raise();
        else cls.HighlightPlayer2Logo.raise();
    }
}

// Takes one fixed step off the clock and returns true on the step that ends the turn. Call it
// after turn_display, because it relies on a fresh current_tag to choose the timer.
bool FrogControllerBase::turn_clock() {
    const bool p1_active = current_tag == player1_colour();
    targetTime -= static_cast<float>(engine().time().fixed_delta_time());
    engine::UiText* active = p1_active ? player1Timer : player2Timer;
    engine::UiText* other = p1_active ? player2Timer : player1Timer;
    if (active) {
        if (targetTime >= 0) {
            char buf[16];
            // The cast drops the fraction, so 59.98 shows as 00:59 and anything below one second
            // as 00:00.
            std::snprintf(buf, sizeof buf, "%02d:%02d", 0, static_cast<int>(targetTime));
            active->text = buf;
        } else {
            active->text.clear();
        }
    }
    if (other) other->text.clear();
    // The turn ends two seconds after zero, about 62 s after it began, with the display blank in
    // between. A moving frog puts this off until it is done.
    if (targetTime <= -2.0f && !isFrogJumping) {
        timerEnded();
        drop_expired_turn();
        // cls.move already belongs to the next player while current_tag still names the one who
        // ran out of time, so the caller should go by the move number.
        return true;
    }
    return false;
}

// Closes a turn, whether by a move or by the clock. It must run before current_tag is updated,
// since that tag decides whose counter goes up.
void FrogControllerBase::timerEnded() {
    targetTime = 60;
    cls.move += 1;
    if (current_tag == board::tags::orange) cls.movsOrng += 1;
    else if (current_tag == board::tags::green) cls.movsGrn += 1;
}

// --- a saved game -----------------------------------------------------------------

bool FrogControllerBase::parse_saved_entries(const std::vector<std::string>& entries) {
    // A record that is short or garbled is refused whole: half a board is worse than none.
    if (entries.size() < 103) {
        spdlog::warn("saved game has {} entries, 103 expected; not resumed", entries.size());
        return false;
    }
    // Values are gathered in locals first and the members are written only after the last check,
    // so a refused record leaves the controller as it was.
    std::vector<float> xs, ys;
    std::vector<int> codes;
    // Reads a leading number and ignores what follows it, so "12x" gives 12; it fails only when no
    // number is found at the start.
    auto to_int = [](const std::string& s, int& out) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (end == s.c_str()) return false;
        out = static_cast<int>(v);
        return true;
    };
    // Entries 0 to 47 are positions and 48 to 95 the pose codes in the same order. Then come the
    // move number at 96, the two victory values, both names, the coin value at 101 and the first
    // direction at 102.
    for (int i = 0; i < 48; ++i) {
        const std::string& e = entries[static_cast<std::size_t>(i)];
        // Three characters from character 1 and from character 6: "(20.0, 13.0, 0.0)".
        if (e.size() < 9) return false;
        // For the sample above this cuts out "20." and " 13", which strtof reads as 20 and 13, as
        // it skips the leading blank. The fixed columns suit coordinates with two digits and one
        // decimal.
        const std::string sx = e.substr(1, 3), sy = e.substr(6, 3);
        char* end = nullptr;
        const float x = std::strtof(sx.c_str(), &end);
        if (end == sx.c_str()) return false;
        const float y = std::strtof(sy.c_str(), &end);
        if (end == sy.c_str()) return false;
        xs.push_back(x);
        ys.push_back(y);
    }
    for (int i = 48; i < 96; ++i) {
        int v = 0;
        if (!to_int(entries[static_cast<std::size_t>(i)], v)) return false;
        codes.push_back(v);
    }
    int move_loaded = 0, grn = 0, org = 0, coin = 0;
    if (!to_int(entries[96], move_loaded) || !to_int(entries[97], grn) || !to_int(entries[98], org) ||
        !to_int(entries[101], coin))
        return false;
    pos = entries;
    posX = std::move(xs);
    posY = std::move(ys);
    animVal = std::move(codes);
    moveLoaded = move_loaded;
    cls.grnVicVal = grn;
    cls.orgVicVal = org;
    cls.plyr1 = entries[99];
    cls.plyr2 = entries[100];
    cls.coinTossVal = coin;
    cls.secondDircVal = entries[102];
    // Gives the opening rule its memory back, so a game saved after move 1 still demands the
    // opposite direction. With no direction saved, none of the flags is raised.
    if (cls.secondDircVal == "up") bool_moveup = true;
    else if (cls.secondDircVal == "down") bool_movedown = true;
    else if (cls.secondDircVal == "left") bool_moveleft = true;
    else if (cls.secondDircVal == "right") bool_moveright = true;
    // Tells the next step that the values are ready; apply_loaded_game puts them on the board.
    cls.isloaded = true;
    return true;
}

void FrogControllerBase::apply_loaded_game() {
    auto& sc = scene();
    const auto g = sc.find_all_with_tag(board::tags::green);
    const auto o = sc.find_all_with_tag(board::tags::orange);
    for (std::size_t k = 0; k < 48 && k < posX.size() && k < posY.size(); ++k) {
        // The first 24 entries go to green frogs and the rest to orange ones, so k = 24 is o[0].
        // Frogs are matched by their place in the tag lists, so a save must list them in the same
        // order. A missing frog is skipped.
        GameObject* f = k < 24 ? (k < g.size() ? g[k] : nullptr) : (k - 24 < o.size() ? o[k - 24] : nullptr);
        if (!f) continue;
        f->set_position({posX[k], posY[k], 0});
        if (k < animVal.size()) set_pose(*f, animVal[k]);
    }
    cls.move = moveLoaded;
    // Lowered so that the saved position is applied once and not again on each step.
    cls.isloaded = false;
}

// Null for an object without a FrogProbe; the callers check for that.
FrogProbe* FrogControllerBase::probe_of(GameObject& frog) const { return frog.get_component<FrogProbe>(); }
