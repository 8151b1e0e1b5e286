#pragma once
// The whole state of the engine as one JSON object: scene name, times, every
// object with what its components show, the registered class-level fields and
// all preferences. The headless runner writes it; tests read it.
#include <nlohmann/json.hpp>

#include <string>

namespace engine {

class Engine;

// The dump as text (`indent` as nlohmann::json::dump takes it), written as it
// is gathered, without a tree in between. Texts that are not valid UTF-8 (a
// player's name from a damaged preference file, a typed text) are written with
// U+FFFD in place of each broken sequence, so writing the dump never fails.
std::string dump_state_text(Engine& engine, int indent = -1);

// The same read back as a tree, for tests and tools that look into it.
nlohmann::json dump_state(Engine& engine);

}  // namespace engine
