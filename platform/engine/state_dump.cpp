/*
 * Writes the engine's state as one JSON document: clock readings, the scene's objects with what
 * their components add, class fields and preferences. dump_state_text() produces the text, and
 * dump_state() parses that text, so both forms hold the same content.
 */
#include "platform/engine/state_dump.h"

#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/json_writer.h"
#include "platform/engine/preference_store.h"

namespace engine {

std::string dump_state_text(Engine& engine, int indent) {
    ActiveEngine self(engine);
    // One writer a thread, kept: its buffers have grown to a whole dump's size,
    // so later dumps (the headless runner and the tests dump often) reuse
    // them instead of growing and touching new memory each time.
    thread_local JsonWriter writer;
    // The writer outlives the call, so the indent of the previous dump must be replaced each time.
    writer.set_indent(indent);
    return writer.object([&](JsonObject& out) {
        out.set("scene", engine.scene_name());
        out.set("time", engine.time().time());
        out.set("real_time", engine.time().real_time());
        out.set("time_scale", engine.time().time_scale());
        out.set("frames", engine.time().frame_count());
        out.set("physics_steps", engine.time().physics_step_count());
        out.array("objects", [&](JsonArray& objects) {
            // Without a scene, "objects" is still written, as an empty array.
            if (!engine.has_scene_loaded()) return;
            for (const auto& o : engine.scene().objects()) {
                // Destroyed objects stay in the list until the end of the frame.
                if (o->destroyed()) continue;
                objects.object([&](JsonObject& j) {
                    j.set("name", o->name());
                    j.set("tag", o->tag());
                    j.set("layer", o->layer());
                    j.set("active", o->active_self());
                    j.set("shown", o->active_in_hierarchy());
                    const Vec3 p = o->position();
                    j.set("position", {p.x, p.y, p.z});
                    if (const Vec3 r = o->rotation(); r != Vec3{}) j.set("rotation", {r.x, r.y, r.z});
                    if (o->parent()) j.set("parent", o->parent()->name());
                    // Components write into the object's own entry, so their keys must differ from
                    // those above and from each other's.
                    for (const auto& c : o->components()) c->dump_state(j);
                });
            }
        });
        out.object("class_fields", [&](JsonObject& fields) { dump_class_fields(engine, fields); });
        out.set("preferences", engine.prefs().to_json());
    });
}

nlohmann::json dump_state(Engine& engine) { return nlohmann::json::parse(dump_state_text(engine)); }

}  // namespace engine
