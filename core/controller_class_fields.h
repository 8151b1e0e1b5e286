#pragma once
// Class-level fields of a board controller. Each of the three controllers has
// its own set (`FrogController::move` and `FrogController_AI::move` are separate
// fields), and each game (engine) its own values of every set; the shared
// mechanics reach the set of the controller they run in through a
// ControllerClassFields view made when the controller is.
//
//   class FrogController_AI : public FrogControllerBase,
//                             public gameplay::ControllerStatics<FrogController_AI> { ... };
#include <string>

#include "platform/engine/class_fields.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

namespace gameplay {

struct ControllerClassFields {
    int& move;
    int& movsOrng;
    int& movsGrn;
    bool& isloaded;
    int& orgVicVal;
    int& grnVicVal;
    std::string& plyr1;
    std::string& plyr2;
    int& coinTossVal;
    std::string& secondDircVal;  // empty: no first move made yet (saved as null)
    std::string& username;
    engine::Event<>& HighlightPlayer1Logo;
    engine::Event<>& HighlightPlayer2Logo;
};

// The values behind a twin's class-level fields (one set per twin and game).
struct ControllerClassValues {
    int move = 1;
    int movsOrng = 0;
    int movsGrn = 0;
    bool isloaded = false;
    int orgVicVal = 0;
    int grnVicVal = 0;
    std::string plyr1;
    std::string plyr2;
    int coinTossVal = 0;
    std::string secondDircVal;
    std::string username;
    engine::Event<> HighlightPlayer1Logo;
    engine::Event<> HighlightPlayer2Logo;
};

// The class-level fields of the twin `Twin`, spelled as its static members
// (`FrogController::move`); their values live in the game's context.
template <class Twin>
struct ControllerStatics {
    struct Values : ControllerClassValues {};
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;
    using V = ControllerClassValues;

    static inline Field<&V::move> move;
    static inline Field<&V::movsOrng> movsOrng;
    static inline Field<&V::movsGrn> movsGrn;
    static inline Field<&V::isloaded> isloaded;
    static inline Field<&V::orgVicVal> orgVicVal;
    static inline Field<&V::grnVicVal> grnVicVal;
    static inline Field<&V::plyr1> plyr1;
    static inline Field<&V::plyr2> plyr2;
    static inline Field<&V::coinTossVal> coinTossVal;
    static inline Field<&V::secondDircVal> secondDircVal;
    static inline Field<&V::username> username;
    static inline Field<&V::HighlightPlayer1Logo> HighlightPlayer1Logo;
    static inline Field<&V::HighlightPlayer2Logo> HighlightPlayer2Logo;

    // The fields of the active game.
    static ControllerClassFields class_fields() {
        ControllerClassValues& v = engine::active_context().get<Values>();
        return {v.move,        v.movsOrng,      v.movsGrn,  v.isloaded, v.orgVicVal,
                v.grnVicVal,   v.plyr1,         v.plyr2,    v.coinTossVal, v.secondDircVal,
                v.username,    v.HighlightPlayer1Logo, v.HighlightPlayer2Logo};
    }

    // Shows the fields in the engine's state dump as "<class_name>.<field>".
    static void register_class_fields(engine::Engine& e, const std::string& class_name) {
        const std::string p = class_name + ".";
        engine::register_class_field(e, p + "move", [] { return move.get(); });
        engine::register_class_field(e, p + "movsOrng", [] { return movsOrng.get(); });
        engine::register_class_field(e, p + "movsGrn", [] { return movsGrn.get(); });
        engine::register_class_field(e, p + "isloaded", [] { return isloaded.get(); });
        engine::register_class_field(e, p + "orgVicVal", [] { return orgVicVal.get(); });
        engine::register_class_field(e, p + "grnVicVal", [] { return grnVicVal.get(); });
        engine::register_class_field(e, p + "plyr1", [] { return plyr1.get(); });
        engine::register_class_field(e, p + "plyr2", [] { return plyr2.get(); });
        engine::register_class_field(e, p + "coinTossVal", [] { return coinTossVal.get(); });
        engine::register_class_field(e, p + "secondDircVal", [] { return secondDircVal.get(); });
        engine::register_class_field(e, p + "username", [] { return username.get(); });
    }

    // Back to the values a game starts with (tests, a fresh headless run).
    static void reset_class_fields() {
        if (!engine::has_active_context()) return;  // no game yet, nothing to reset
        // Field by field: the notifications keep their subscription ids counting on.
        Values& v = engine::active_context().get<Values>();
        v.move = 1;
        v.movsOrng = v.movsGrn = 0;
        v.isloaded = false;
        v.orgVicVal = v.grnVicVal = v.coinTossVal = 0;
        v.plyr1.clear();
        v.plyr2.clear();
        v.secondDircVal.clear();
        v.username.clear();
        v.HighlightPlayer1Logo.clear();
        v.HighlightPlayer2Logo.clear();
    }
};

}  // namespace gameplay
