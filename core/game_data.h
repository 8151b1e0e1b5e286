#pragma once
// The saved-game records. A record is a list of 103 texts built from the live
// board and the mode's class-level game state (see saved_game_text.h for the
// order). The serialiser stores the record's class name with it, so a reader
// asking for GameData never gets a GameData_AI, and the other way round.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/victory_decision_maker_base.h"

class FrogController;
class FrogControllerBase;

namespace saved_game {

using SavedEntries = std::vector<std::optional<std::string>>;

// The 103 entries of the game `player` runs, with the victory state of its mode.
// The k-th frog of a colour is the k-th active object with that label, the same
// enumeration the resume uses. Fewer than 24 frogs of a colour give a shorter
// list (which no reader resumes).
SavedEntries collect_game_entries(FrogControllerBase& player, const gameplay::VictoryClassFields& victory);

}  // namespace saved_game

// The same-device record.
class GameData {
public:
    static constexpr std::string_view class_name = "GameData";
    saved_game::SavedEntries dataList;

    GameData() = default;
    explicit GameData(FrogController& player);
};

// The versus-computer record: the same layout, filled from the versus-computer
// controller and the class-level fields of its victory component.
class GameData_AI {
public:
    static constexpr std::string_view class_name = "GameData_AI";
    saved_game::SavedEntries dataList;

    GameData_AI() = default;
    GameData_AI(FrogControllerBase& player, const gameplay::VictoryClassFields& victory);
};
