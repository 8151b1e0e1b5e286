#pragma once
// Class-level (static) fields of game components that a state dump shows. Game
// code registers a getter once per field; the dump reads them all.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

using ClassFieldGetter = std::function<nlohmann::json()>;

void register_class_field(const std::string& name, ClassFieldGetter getter);
nlohmann::json dump_class_fields();

}  // namespace engine
