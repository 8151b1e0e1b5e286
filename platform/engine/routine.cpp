#include "platform/engine/routine.h"

#include <exception>

#include "platform/engine/game_context.h"

#include <spdlog/spdlog.h>

namespace engine {

void Routine::promise_type::unhandled_exception() noexcept {
    // A routine is game code run by the engine: a throw ends that routine only.
    try {
        throw;
    } catch (const std::exception& e) {
        spdlog::error("routine ended by an exception: {}", e.what());
    } catch (...) {
        spdlog::error("routine ended by an unknown exception");
    }
}

RoutineClock& RoutineClock::current() { return active_context().get<RoutineClock>(); }

}  // namespace engine
