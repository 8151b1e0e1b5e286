/*
 * Keeps named getters in a map inside the engine's context and writes their results into a state
 * dump, with that engine active while they run.
 */
#include "platform/engine/class_fields.h"

#include "platform/engine/engine.h"
#include "platform/engine/json_writer.h"

namespace engine {
namespace {
struct ClassFieldRegistry {
    std::map<std::string, ClassFieldGetter> getters;
};
}  // namespace

void register_class_field(Engine& engine, const std::string& name, ClassFieldGetter getter) {
    engine.context().get<ClassFieldRegistry>().getters[name] = std::move(getter);
}

void register_class_field(const std::string& name, ClassFieldGetter getter) {
    register_class_field(Engine::active(), name, std::move(getter));
}

void dump_class_fields(Engine& engine, JsonObject& out) {
    ActiveEngine self(engine);
    // The map is sorted, so getters run in name order however they were registered. An empty
    // getter is skipped, as calling it would throw.
    for (const auto& [name, get] : engine.context().get<ClassFieldRegistry>().getters)
        if (get) out.set(name, get());
}

}  // namespace engine
