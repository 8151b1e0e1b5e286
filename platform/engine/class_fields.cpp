#include "platform/engine/class_fields.h"

namespace engine {
namespace {
std::map<std::string, ClassFieldGetter>& fields() {
    static std::map<std::string, ClassFieldGetter> all;
    return all;
}
}  // namespace

void register_class_field(const std::string& name, ClassFieldGetter getter) { fields()[name] = std::move(getter); }

nlohmann::json dump_class_fields() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, get] : fields())
        if (get) out[name] = get();
    return out;
}

}  // namespace engine
