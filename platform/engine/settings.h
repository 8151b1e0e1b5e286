#pragma once
// The engine hands its settings to every subsystem; they are the small library
// the servers use too (platform/settings), under the engine's name.
#include "platform/settings/settings.h"

namespace engine {
using Settings = settings::Settings;
using settings::settings_env_name;
}  // namespace engine
