#pragma once
// The whole state of the engine as one JSON object: scene name, times, every
// object with what its components show, the registered class-level fields and
// all preferences. The headless runner writes it; tests read it.
#include <nlohmann/json.hpp>

namespace engine {

class Engine;

nlohmann::json dump_state(Engine& engine);

}  // namespace engine
