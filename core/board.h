#pragma once
// The board as the rules see it: cell geometry, the island, the starting colours,
// labels, sprite paths and the frog pose codes. Plain values and functions, shared
// by the three controllers and by the tests.
//
// Cells are whole-number world positions: x 20..27 left to right, y 20..13 top to
// bottom. Frogs stand at z = 0, pads at z = 0.1. The island is x 22..25, y 15..18.
#include <optional>
#include <string_view>

#include "platform/engine/math.h"

namespace board {

inline constexpr int min_x = 20, max_x = 27, top_y = 20, bottom_y = 13;
inline constexpr float frog_z = 0.0f, pad_z = 0.1f;
inline constexpr engine::Vec3 parking_point{40, 40, 40};

// Probe geometry: rays start 0.45 from a cell centre and are 0.3 long.
inline constexpr float probe_offset = 0.45f, probe_length = 0.3f;
// A frog's collider reaches 0.35 from its cell centre in each axis (between 0.25 and 0.45).
inline constexpr float frog_collider_size = 0.7f;

// 1-based board indices (column c = x - 19, row r = 21 - y): on the island when both lie in 3..6.
constexpr bool inside_island_indices(int c, int r) { return r >= 3 && r <= 6 && c >= 3 && c <= 6; }
constexpr bool is_island_cell(int x, int y) { return x >= 22 && x <= 25 && y >= 15 && y <= 18; }
constexpr bool is_board_cell(int x, int y) { return x >= min_x && x <= max_x && y >= bottom_y && y <= top_y; }
// Starting colour of a cell outside the island: odd x + y orange, even green.
constexpr bool starts_orange(int x, int y) { return (x + y) % 2 != 0; }
// First pose code by the block a frog starts in.
constexpr int first_pose_code(int x, int y) {
    const bool top = y >= 19, left = x <= 23;
    if (top) return left ? 5 : 4;
    return left ? 8 : 1;
}

// --- labels
namespace tags {
inline constexpr std::string_view orange = "orange";
inline constexpr std::string_view green = "green";
inline constexpr std::string_view neworange = "neworange";
inline constexpr std::string_view newgreen = "newgreen";
inline constexpr std::string_view backCircle = "backCircle";
inline constexpr std::string_view newbackCircle = "newbackCircle";
inline constexpr std::string_view frogisland = "frogisland";
inline constexpr std::string_view Canvas = "Canvas";
inline constexpr std::string_view MainCamera = "MainCamera";
}  // namespace tags
inline bool is_frog_tag(std::string_view t) { return t == tags::orange || t == tags::green; }

// --- sprites
namespace sprites {
inline constexpr std::string_view lillypad = "Graphics/lillypad";
inline constexpr std::string_view lilypad_island = "Graphics/lilypad_island";
inline constexpr std::string_view lillypad_glowing = "Graphics/lillypad_glowing";
inline constexpr std::string_view orangecircle = "Graphics/orangecircle";
inline constexpr std::string_view green_sphere = "Graphics/120px-Green_sphere";
}  // namespace sprites

// --- animator parameters and states
inline constexpr std::string_view pose_param = "orange";
inline constexpr std::string_view select_param = "frogSelectAnimVal";
inline constexpr int select_rest = 0, select_selected = 1, select_captured = 2;

namespace pose {
inline constexpr int rest_left = 1, up_left = 2, down_left = 3, rest_down_left = 4, rest_down_right = 5,
                     down_right = 6, up_right = 7, rest_right = 8, moving_left = 9, captured = 10,
                     moving_right = 11, celebrated = 50;
}  // namespace pose

namespace states {
inline constexpr std::string_view idle_right = "idle_right";
inline constexpr std::string_view idle_down_right = "idle_down_right";
inline constexpr std::string_view idle_left = "idle_left";
inline constexpr std::string_view idle_down_left = "idle_down_left";
inline constexpr std::string_view right_freeze = "right_freeze";
inline constexpr std::string_view down_rightfreeze = "down_rightfreeze";
inline constexpr std::string_view left_freeze = "left_freeze";
inline constexpr std::string_view down_leftfreeze = "down_leftfreeze";
inline constexpr std::string_view up_jump_right = "up_jump_right";
inline constexpr std::string_view up_left_jump = "up_left_jump";
inline constexpr std::string_view jump_down_right = "jump_down_right";
inline constexpr std::string_view left_jump_down = "left_jump_down";
}  // namespace states

// Rest or freeze states facing right / left (they pick the vertical motion pose).
bool is_right_facing_rest(std::string_view state);
bool is_left_facing_rest(std::string_view state);

// Pose code while moving up or down from the current state, if the state picks one.
std::optional<int> vertical_motion_code(std::string_view state, bool up);
// Pose code at the end of a vertical move, if the state picks one.
std::optional<int> vertical_arrival_code(std::string_view state, bool up);
// Celebration code after a capturing jump sequence, by the mover's current code;
// nullopt leaves the code unchanged.
std::optional<int> celebration_code(int current);
// Idle tick: `draw` is the whole part of a uniform draw from 0 to 5.
std::optional<int> idle_code(std::string_view state, int draw);

// The slide-off a captured frog takes, by its animation state.
enum class SlideOff { right, down_right, left, down_left };
std::optional<SlideOff> slide_off_for_state(std::string_view state);
engine::Vec3 slide_off_rotation(SlideOff s);
// Direction of one step (per unit of time) and whether the end test is x >= x0 + 0.5.
engine::Vec2 slide_off_direction(SlideOff s);

// Exact cell comparison in x and y.
inline bool same_cell(engine::Vec3 a, engine::Vec3 b) { return a.x == b.x && a.y == b.y; }

}  // namespace board
