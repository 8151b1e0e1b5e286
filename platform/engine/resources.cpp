/*
 * Turns resource paths into files under one root folder, and reads animators and sound lengths
 * from those files. Pictures, sounds and animators share one lookup, find_with, and differ only in
 * the extensions they pass. Animators and lengths are then kept per resource path in the object,
 * so a file edited later is not noticed by the same object. Parsed animators are also shared
 * across the process behind a mutex, while the per-object maps have no lock of their own.
 */
#include "platform/engine/resources.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <spdlog/spdlog.h>

namespace engine {

namespace fs = std::filesystem;

Resources::Resources(fs::path root) : root_(std::move(root)) {}

fs::path Resources::default_root() {
    // An empty variable counts as unset; a set one is taken without checking that the folder
    // exists.
    if (const char* env = std::getenv("PADLARK_ASSETS"); env && *env) return env;
#ifdef PADLARK_SOURCE_DIR
    const fs::path source = fs::path(PADLARK_SOURCE_DIR) / "assets";
    if (fs::exists(source)) return source;
#endif
    return "assets";
}

Resources::Found Resources::find_with(std::string_view path, std::initializer_list<const char*> exts) const {
    // Resource paths are the game's own names; refuse anything that could leave the assets folder.
    const std::string p(path);
    if (p.empty() || p.front() == '/' || p.find("..") != std::string::npos) {
        return {{}, "resource path \"" + p + "\" is not a path inside the assets folder"};
    }
    const fs::path direct = root_ / p;
    // A path that already ends in an extension is tried as it stands first. Otherwise extensions
    // are appended, not swapped, so "a.b" can still find a.b.svg, and the earlier extension wins
    // when both files exist.
    if (direct.has_extension() && fs::is_regular_file(direct)) return {direct, {}};
    for (const char* ext : exts) {
        fs::path candidate = root_ / (p + ext);
        if (fs::is_regular_file(candidate)) return {candidate, {}};
    }
    std::string tried;
    for (const char* ext : exts) tried += std::string(tried.empty() ? "" : ", ") + ext;
    return {{}, "missing resource \"" + p + "\" (looked for " + (root_ / p).string() + " with " + tried + ")"};
}

Resources::Found Resources::find_image(std::string_view resource_path) const {
    return find_with(resource_path, {".svg", ".png"});
}

Resources::Found Resources::find_sound(std::string_view resource_path) const {
    return find_with(resource_path, {".wav", ".ogg"});
}

namespace {
// Parsed assets shared by every engine of the process, by file and text (a
// file that changed is parsed again): a test or fuzz run starts many engines,
// and each used to parse the same assets anew.
std::shared_ptr<const AnimatorController> parse_animator(const std::string& text, const std::string& source,
                                                         std::string& error) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<const AnimatorController>> parsed;
    // Held while parsing too, so two engines asking for the same file at once parse it only once.
    std::lock_guard lock(mutex);
    auto key = std::make_pair(source, text);
    if (auto it = parsed.find(key); it != parsed.end()) return it->second;
    auto controller = AnimatorController::parse(text, source, error);
    // A failure is not kept here, so another engine parses again and gets its own error text.
    if (!controller) return nullptr;
    auto shared = std::make_shared<const AnimatorController>(std::move(*controller));
    parsed.emplace(std::move(key), shared);
    return shared;
}
}  // namespace

std::shared_ptr<const AnimatorController> Resources::animator(std::string_view resource_path) {
    if (auto it = animators_.find(resource_path); it != animators_.end()) return it->second;
    std::shared_ptr<const AnimatorController> result;
    const Found f = find_with(resource_path, {".json"});
    if (!f) {
        spdlog::error("{}", f.error);
    } else {
        std::ifstream in(f.file);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        result = parse_animator(text.str(), f.file.string(), error);
        if (!result) spdlog::error("animator {}", error);
    }
    // A null result is stored as well: later calls return it without a new search or log line.
    animators_.emplace(std::string(resource_path), result);
    return result;
}

Ticks Resources::sound_length(std::string_view resource_path) {
    if (auto it = sound_lengths_.find(resource_path); it != sound_lengths_.end()) return it->second;
    Ticks length = 0;
    const Found f = find_sound(resource_path);
    // An .ogg file is found but not measured, so its length stays 0.
    if (f && f.file.extension() == ".wav") {
        // Walk the RIFF chunks for "fmt " and "data".
        std::ifstream in(f.file, std::ios::binary);
        char riff[12];
        if (in.read(riff, 12) && std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
            std::uint32_t byte_rate = 0;
            char header[8];
            while (in.read(header, 8)) {
                std::uint32_t size;
                std::memcpy(&size, header + 4, 4);
                if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
                    char fmt[16];
                    in.read(fmt, 16);
                    // The byte rate follows the format tag, channel count and sample rate (2 + 2 +
                    // 4 bytes).
                    std::memcpy(&byte_rate, fmt + 8, 4);
                    // Skips the rest of the chunk. RIFF pads odd sizes to even, so size 18 skips 2
                    // bytes and size 17 skips 1 + 1.
                    in.seekg(size - 16 + (size & 1), std::ios::cur);
                } else if (std::memcmp(header, "data", 4) == 0) {
                    // 88200 bytes at 176400 bytes per second give half of ticks_per_second.
                    // Without an earlier "fmt " chunk the rate is 0 and the length stays 0.
                    if (byte_rate > 0) length = static_cast<Ticks>(size) * ticks_per_second / byte_rate;
                    break;
                } else {
                    in.seekg(size + (size & 1), std::ios::cur);
                }
            }
        }
    }
    sound_lengths_.emplace(std::string(resource_path), length);
    return length;
}

}  // namespace engine
