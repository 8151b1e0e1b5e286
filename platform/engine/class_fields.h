#pragma once
// Class-level fields of game components that a state dump shows. Game code
// registers a getter per field with each engine (the registry lives in the
// engine's context); the dump of that engine reads them all, with that engine
// active, so getters reading ClassFields see that game's values.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

class Engine;
class JsonObject;

using ClassFieldGetter = std::function<nlohmann::json()>;

// Registering a name again replaces its getter.
void register_class_field(Engine& engine, const std::string& name, ClassFieldGetter getter);
// The same, with the active engine.
void register_class_field(const std::string& name, ClassFieldGetter getter);
// Adds every field of the engine to `out`, read with that engine active.
void dump_class_fields(Engine& engine, JsonObject& out);

}  // namespace engine
