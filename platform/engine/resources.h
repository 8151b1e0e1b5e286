#pragma once
// Finds the game's assets by resource path ("Graphics/lillypad" is
// assets/Graphics/lillypad.svg) and keeps parsed animator assets.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/time.h"

namespace engine {

class Resources {
public:
    explicit Resources(std::filesystem::path root = default_root());

    const std::filesystem::path& root() const { return root_; }

    // The file of a picture (.svg, then .png) or sound (.wav, .ogg), or an error
    // text naming the path and where it was looked for.
    struct Found {
        std::filesystem::path file;
        std::string error;
        explicit operator bool() const { return error.empty(); }
    };
    Found find_image(std::string_view resource_path) const;
    Found find_sound(std::string_view resource_path) const;

    // Parsed once and shared. On failure logs the reason and returns null.
    std::shared_ptr<const AnimatorController> animator(std::string_view resource_path);
    // Length of a WAV sound (0 when unknown), so sounds keep time without a mixer.
    Ticks sound_length(std::string_view resource_path);

    // PADLARK_ASSETS, else the source tree's assets/, else ./assets.
    static std::filesystem::path default_root();

private:
    Found find_with(std::string_view path, std::initializer_list<const char*> exts) const;
    std::filesystem::path root_;
    std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> animators_;
    std::map<std::string, Ticks, std::less<>> sound_lengths_;
};

}  // namespace engine
