#pragma once
// Class-level fields of a board controller. Each of the three controllers has
// its own set (`FrogController::move` and `FrogController_AI::move` are separate
// fields); the shared mechanics reach the set of the controller they run in
// through a ControllerClassFields view.
//
//   class FrogController_AI : public FrogControllerBase,
//                             public ControllerStatics<FrogController_AI> { ... };
#include <string>

#include "platform/engine/class_fields.h"
#include "platform/engine/events.h"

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

template <class Twin>
struct ControllerStatics {
    static inline int move = 1;
    static inline int movsOrng = 0;
    static inline int movsGrn = 0;
    static inline bool isloaded = false;
    static inline int orgVicVal = 0;
    static inline int grnVicVal = 0;
    static inline std::string plyr1;
    static inline std::string plyr2;
    static inline int coinTossVal = 0;
    static inline std::string secondDircVal;
    static inline std::string username;
    static inline engine::Event<> HighlightPlayer1Logo;
    static inline engine::Event<> HighlightPlayer2Logo;

    static ControllerClassFields class_fields() {
        return {move, movsOrng, movsGrn, isloaded, orgVicVal, grnVicVal, plyr1, plyr2,
                coinTossVal, secondDircVal, username, HighlightPlayer1Logo, HighlightPlayer2Logo};
    }

    // Shows the fields in the state dump as "<class_name>.<field>".
    static void register_class_fields(const std::string& class_name) {
        const std::string p = class_name + ".";
        engine::register_class_field(p + "move", [] { return move; });
        engine::register_class_field(p + "movsOrng", [] { return movsOrng; });
        engine::register_class_field(p + "movsGrn", [] { return movsGrn; });
        engine::register_class_field(p + "isloaded", [] { return isloaded; });
        engine::register_class_field(p + "orgVicVal", [] { return orgVicVal; });
        engine::register_class_field(p + "grnVicVal", [] { return grnVicVal; });
        engine::register_class_field(p + "plyr1", [] { return plyr1; });
        engine::register_class_field(p + "plyr2", [] { return plyr2; });
        engine::register_class_field(p + "coinTossVal", [] { return coinTossVal; });
        engine::register_class_field(p + "secondDircVal", [] { return secondDircVal; });
        engine::register_class_field(p + "username", [] { return username; });
    }

    // Back to the values the process starts with (tests, a fresh headless run).
    static void reset_class_fields() {
        move = 1;
        movsOrng = movsGrn = 0;
        isloaded = false;
        orgVicVal = grnVicVal = coinTossVal = 0;
        plyr1.clear();
        plyr2.clear();
        secondDircVal.clear();
        username.clear();
        HighlightPlayer1Logo.clear();
        HighlightPlayer2Logo.clear();
    }
};
