#pragma once
// The whole state of the engine as one JSON object: scene name, times, every
// object with what its components show, the registered class-level fields and
// all preferences. The headless runner writes it; tests read it.
#include <nlohmann/json.hpp>

#include <string>

namespace engine {

class Engine;

nlohmann::json dump_state(Engine& engine);

// The dump as text (`indent` as nlohmann::json::dump takes it). Texts that are
// not valid UTF-8 (a player's name from a damaged preference file, a typed
// text) are written with U+FFFD in place of each broken byte, so writing the
// dump never fails.
std::string dump_state_text(Engine& engine, int indent = -1);

}  // namespace engine
