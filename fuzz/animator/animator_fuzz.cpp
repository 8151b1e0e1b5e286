// An animator asset (assets/Animators/*.json) as the resources read it, then run
// on an object of a scene: every parameter is driven through the values the
// transitions test, with frames in between, and the state is dumped.
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/state_dump.h"

namespace {

// The asset of the current input. The scene builder captures nothing and reads it from here, so it
// must be set before the scene is loaded.
std::shared_ptr<const engine::AnimatorController> g_controller;

// One engine serves all inputs: it is built on the first call, with a fixed seed so that a run can
// be repeated, and is never deleted. The builder registered here runs at each load_scene, which is
// how every input gets a fresh object with its own asset.
engine::Engine& the_engine() {
    static engine::Engine* eng = [] {
        engine::EngineOptions o;
        o.seed = 1;
        auto* e = new engine::Engine(o);
        e->register_scene("animated", [](engine::Scene& scene) {
            auto& object = scene.create_object("animated");
            object.add_component<engine::SpriteRenderer>();
            auto& animator = object.add_component<engine::Animator>();
            animator.controller = g_controller;
            animator.set_skin("green");
        });
        return e;
    }();
    return *eng;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto parsed = engine::AnimatorController::parse({reinterpret_cast<const char*>(data), size}, "fuzz.json", error);
    if (!parsed) {
        // Refusing malformed input is a correct outcome, but only with a reason given.
        fuzz::check(!error.empty(), "a refused asset says why");
        return 0;
    }
    // Replaced before load_scene, so the new animator starts on this input's asset.
    g_controller = std::make_shared<const engine::AnimatorController>(std::move(*parsed));
    engine::Engine& eng = the_engine();
    eng.load_scene("animated");
    auto* animator = eng.scene().find("animated")->get_component<engine::Animator>();
    fuzz::check(animator->controller->find_state(animator->current_state()) != nullptr,
                "the animator starts in a state of its asset");

    // Integer division makes this 33,333 ticks.
    const engine::Ticks frame = 1'000'000 / 30;
    eng.run_frames(2, frame);
    for (const auto* list : {&g_controller->any_state, &g_controller->transitions}) {
        for (const auto& t : *list) {
            // All conditions of a transition are set together so that they can hold at once.
            // Nothing resets them afterwards, so later transitions run with the values left by
            // earlier ones, which also reaches mixed settings.
            for (const auto& c : t.when) animator->set_integer(c.param, c.equals);
            eng.run_frames(3, frame);
            fuzz::check(animator->controller->find_state(animator->current_state()) != nullptr,
                        "the animator stays in a state of its asset");
        }
    }
    (void)animator->current_sprite();
    (void)engine::dump_state_text(eng);
    // The sprite lookup and the dump are run only to see that they cope with the final state;
    // their results are dropped.
    return 0;
}
