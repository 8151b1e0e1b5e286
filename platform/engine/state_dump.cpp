#include "platform/engine/state_dump.h"

#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

namespace engine {

namespace {
nlohmann::json vec(Vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); }
}  // namespace

nlohmann::json dump_state(Engine& engine) {
    ActiveEngine self(engine);
    nlohmann::json out;
    out["scene"] = engine.scene_name();
    out["time"] = engine.time().time();
    out["real_time"] = engine.time().real_time();
    out["time_scale"] = engine.time().time_scale();
    out["frames"] = engine.time().frame_count();
    out["physics_steps"] = engine.time().physics_step_count();
    nlohmann::json objects = nlohmann::json::array();
    if (engine.has_scene_loaded()) {
        for (const auto& o : engine.scene().objects()) {
            if (o->destroyed()) continue;
            nlohmann::json j;
            j["name"] = o->name();
            j["tag"] = o->tag();
            j["layer"] = o->layer();
            j["active"] = o->active_self();
            j["shown"] = o->active_in_hierarchy();
            j["position"] = vec(o->position());
            if (o->rotation() != Vec3{}) j["rotation"] = vec(o->rotation());
            if (o->parent()) j["parent"] = o->parent()->name();
            for (const auto& c : o->components()) c->dump_state(j);
            objects.push_back(std::move(j));
        }
    }
    out["objects"] = std::move(objects);
    out["class_fields"] = dump_class_fields(engine);
    out["preferences"] = engine.prefs().to_json();
    return out;
}

std::string dump_state_text(Engine& engine, int indent) {
    return dump_state(engine).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine
