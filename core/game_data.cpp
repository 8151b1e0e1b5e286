/*
 * Flattens a running game into one ordered list of texts, which both record classes store as their
 * dataList. Frog data comes from the scene, the move and first direction from the controller, and
 * the rest from the victory state passed in. Entries carry no names, so their position alone tells
 * what they mean.
 */
#include "core/game_data.h"

#include "core/board.h"
#include "core/frog_controller.h"
#include "core/saved_game_text.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace saved_game {

SavedEntries collect_game_entries(FrogControllerBase& player, const gameplay::VictoryClassFields& victory) {
    auto& sc = player.scene();
    const auto green = sc.find_all_with_tag(board::tags::green);
    const auto orange = sc.find_all_with_tag(board::tags::orange);
    SavedEntries out;
    out.reserve(saved_game::entry_count);
    for (const auto* list : {&green, &orange})
        for (const engine::GameObject* f : *list) out.emplace_back(saved_game::vector_text(f->position()));
    // Same frog order as the positions above, so in a full list entries k and k + 48 describe one
    // frog.
    for (const auto* list : {&green, &orange})
        for (engine::GameObject* f : *list) out.emplace_back(std::to_string(player.get_pose(*f)));
    // A full list is 48 positions, 48 poses and 7 state entries, 103 in all; 23 green and 24
    // orange frogs stop here with 94.
    if (green.size() != 24 || orange.size() != 24) return out;
    const gameplay::ControllerClassFields& c = player.cls;
    out.emplace_back(std::to_string(c.move));
    out.emplace_back(std::to_string(victory.green_inside_island));
    out.emplace_back(std::to_string(victory.orange_inside_island));
    out.emplace_back(victory.player1);
    out.emplace_back(victory.player2);
    out.emplace_back(std::to_string(victory.coin_toss_val));
    // No first move yet: the direction is stored as null.
    if (c.secondDircVal.empty()) out.emplace_back(std::nullopt);
    else out.emplace_back(c.secondDircVal);
    return out;
}

}  // namespace saved_game

namespace {
// The values are matched by position, so their order here must follow the struct's.
gameplay::VictoryClassFields same_device_victory() {
    using V = VictoryDecisionMaker;
    return {V::coin_toss_val, V::player1, V::player2, V::orange_inside_island, V::green_inside_island};
}
}  // namespace

GameData::GameData(FrogController& player) : dataList(saved_game::collect_game_entries(player, same_device_victory())) {}

GameData_AI::GameData_AI(FrogControllerBase& player, const gameplay::VictoryClassFields& victory)
    : dataList(saved_game::collect_game_entries(player, victory)) {}
