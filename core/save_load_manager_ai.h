#pragma once
// The versus-computer saved game: the same record as the same-device one, as
// a GameData_AI, in the file named after player 1 followed by "AI".
//
// The versus-computer controller plugs in by giving its victory component's
// class-level fields and calling these from its Save and Load:
//
//   class FrogController_AI : public FrogControllerBase, public gameplay::ControllerStatics<FrogController_AI> {
//   public:
//       static gameplay::VictoryClassFields victory_class_fields() {
//           using V = VictoryDecisionMaker_AI;
//           return {V::coin_toss_val, V::player1, V::player2, V::orange_inside_island, V::green_inside_island};
//       }
//       void Save() override { SaveLoadManager_AI::SavePlayer(*this); }
//       void Load() { if (auto e = SaveLoadManager_AI::LoadPlayer()) parse_saved_entries(*e); }
//   };
#include <optional>
#include <string>
#include <vector>

#include "core/game_data.h"
#include "core/victory_decision_maker_base.h"
#include "platform/engine/game_context.h"

class FrogControllerBase;

class SaveLoadManager_AI {
public:
    // Builds a GameData_AI from the live state and writes it to player 1's "AI" file.
    template <class Controller>
    static void SavePlayer(Controller& player) {
        save(player, Controller::victory_class_fields());
    }
    // The record's entries, or nullopt when there is no resumable GameData_AI at
    // PlayModeSelection.filestream. A null entry reads as an empty text.
    static std::optional<std::vector<std::string>> LoadPlayer();

    // The same as SavePlayer, with the victory fields given.
    static void save(FrogControllerBase& player, const gameplay::VictoryClassFields& victory);

    struct Values {
        std::string abc, last_path;
        int saves_requested = 0;
    };
    static inline engine::ClassField<Values, &Values::abc> abc;
    static inline engine::ClassField<Values, &Values::last_path> last_path;
    static inline engine::ClassField<Values, &Values::saves_requested> saves_requested;
};
