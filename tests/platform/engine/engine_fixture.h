#pragma once
// A headless engine with one scene built by the test, stepped frame by frame.
#include <functional>
#include <string>

#include "platform/engine/engine.h"

namespace engine_test {

// 20 ms frames: exactly one physics step per frame, so step and frame counts line up.
constexpr engine::Ticks frame = 20'000;

struct EngineFixture {
    engine::Engine engine{engine::EngineOptions{42, "", engine::Resources::default_root(), {1280, 720}}};

    void load(const std::string& name, std::function<void(engine::Scene&)> build) {
        engine.register_scene(name, std::move(build));
        engine.load_scene(name);
    }
    void frames(int n) { engine.run_frames(n, frame); }
};

}  // namespace engine_test
