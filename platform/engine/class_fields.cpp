#include "platform/engine/class_fields.h"

#include "platform/engine/engine.h"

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

nlohmann::json dump_class_fields(Engine& engine) {
    ActiveEngine self(engine);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, get] : engine.context().get<ClassFieldRegistry>().getters)
        if (get) out[name] = get();
    return out;
}

}  // namespace engine
