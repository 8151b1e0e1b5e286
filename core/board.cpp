/*
 * Maps animator state names and pose codes to the next pose code or slide-off, keeping no state of
 * its own. The lookups that return an optional give nullopt for anything they don't list, so the
 * caller must test the result before using it. For a captured frog, slide_off_for_state picks the
 * SlideOff value that slide_off_rotation and slide_off_direction then turn into numbers.
 */
#include "core/board.h"

namespace board {

bool is_right_facing_rest(std::string_view s) {
    return s == states::idle_right || s == states::idle_down_right || s == states::right_freeze ||
           s == states::down_rightfreeze;
}

bool is_left_facing_rest(std::string_view s) {
    return s == states::idle_left || s == states::idle_down_left || s == states::left_freeze ||
           s == states::down_leftfreeze;
}

std::optional<int> vertical_motion_code(std::string_view state, bool up) {
    if (is_right_facing_rest(state)) return up ? pose::up_right : pose::down_right;
    if (is_left_facing_rest(state)) return up ? pose::up_left : pose::down_left;
    return std::nullopt;
}

// A jump state counts only with its own direction: up_left_jump gives 1 when up is true, but
// nullopt when it is false.
std::optional<int> vertical_arrival_code(std::string_view state, bool up) {
    if (up) {
        if (state == states::up_left_jump) return pose::rest_left;
        if (state == states::up_jump_right) return pose::rest_right;
    } else {
        if (state == states::left_jump_down) return pose::rest_down_left;
        if (state == states::jump_down_right) return pose::rest_down_right;
    }
    return std::nullopt;
}

// Codes 2 and 7, the upward moves, have no case, so a frog still holding one keeps it.
std::optional<int> celebration_code(int c) {
    switch (c) {
        case 8: case 15: case 11: return 19;
        case 5: case 14: case 6: return 18;
        case 1: case 12: case 9: return 16;
        case 4: case 13: case 3: return 17;
        default: return std::nullopt;
    }
}

// A draw of 2 moves only freeze states and other draws only idle ones: right_freeze with 2 gives
// 8, with 3 nullopt.
std::optional<int> idle_code(std::string_view s, int draw) {
    if (draw == 2) {
        if (s == states::right_freeze) return 8;
        if (s == states::down_rightfreeze) return 5;
        if (s == states::left_freeze) return 1;
        if (s == states::down_leftfreeze) return 4;
        return std::nullopt;
    }
    if (s == states::idle_right) return 15;
    if (s == states::idle_down_right) return 14;
    if (s == states::idle_left) return 12;
    if (s == states::idle_down_left) return 13;
    return std::nullopt;
}

std::optional<SlideOff> slide_off_for_state(std::string_view s) {
    if (s == states::idle_right || s == states::right_freeze) return SlideOff::right;
    if (s == states::idle_down_right || s == states::down_rightfreeze) return SlideOff::down_right;
    if (s == states::idle_left || s == states::left_freeze) return SlideOff::left;
    if (s == states::idle_down_left || s == states::down_leftfreeze) return SlideOff::down_left;
    return std::nullopt;
}

engine::Vec3 slide_off_rotation(SlideOff s) {
    switch (s) {
        case SlideOff::right: return {0, 0, 0};
        case SlideOff::down_right: return {0, 0, 270};
        case SlideOff::left: return {0, 180, 0};
        case SlideOff::down_left: return {0, 180, 270};
    }
    return {};
}

// The x sign doesn't follow the name: down_right moves left, down_left moves right.
engine::Vec2 slide_off_direction(SlideOff s) {
    switch (s) {
        case SlideOff::right: return {1, -1};
        case SlideOff::down_right: return {-1, -1};
        case SlideOff::left: return {-1, -1};
        case SlideOff::down_left: return {1, -1};
    }
    return {};
}

}  // namespace board
