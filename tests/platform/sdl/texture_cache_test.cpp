// Pictures by resource path: found, rasterised at the drawn size, and a missing
// one reported by its path and drawn as a placeholder.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/resources.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/sdl/frame_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "tests/platform/sdl/render_fixture.h"

namespace {

// Built from a compile-time source path, so the tests find the real pictures whatever directory
// they are started from.
const std::filesystem::path assets = std::filesystem::path(PADLARK_SOURCE_DIR) / "assets";

// A resource path carries no extension and is relative to the assets folder; the lookup supplies
// the .svg. The result converts to bool, and its error text is printed when the lookup fails.
TEST(TextureCache, ResourcePathsNameFilesUnderTheAssetsFolder) {
    engine::Resources res(assets);
    const auto pad = res.find_image("Graphics/lillypad");
    ASSERT_TRUE(pad) << pad.error;
    EXPECT_EQ(pad.file, assets / "Graphics" / "lillypad.svg");
    EXPECT_TRUE(res.find_image("Graphics/Frogs/orange_rest_left"));
    EXPECT_TRUE(res.find_image("Graphics/UI/panel_card"));
}

TEST(TextureCache, PicturesAreRasterisedAtTheSizeTheyAreDrawn) {
    engine::Resources res(assets);
    test_render::Surface target(64, 64);
    ASSERT_NE(target.renderer, nullptr) << SDL_GetError();
    sdl::TextureCache cache(target.renderer, res);

    // Square pad into a wide box: it keeps its shape and fits the height.
    auto fit = cache.get("Graphics/lillypad", 300, 100, false);
    EXPECT_FALSE(fit.missing);
    EXPECT_EQ(fit.w, 100);
    EXPECT_EQ(fit.h, 100);
    // Stretched, it fills the box exactly (a panel frame over any card size).
    auto stretched = cache.get("Graphics/UI/panel_card", 500, 200, true);
    // The same call with true as its last argument gives up the picture's shape: 500x200 is filled
    // on both axes, where the pad above was cut down to 100x100.
    EXPECT_EQ(stretched.w, 500);
    EXPECT_EQ(stretched.h, 200);

    cache.end_frame();  // each frame has its own rasterising budget
    // The counter is read after the earlier requests, so the checks below measure only what the
    // next two calls add.
    const auto made = cache.rasterisations();
    cache.get("Graphics/lillypad", 300, 102, false);  // a couple of pixels more: the same texture
    EXPECT_EQ(cache.rasterisations(), made);
    auto big = cache.get("Graphics/lillypad", 200, 200, false);  // twice as big: rasterised again, sharp
    // One more than before covers both calls: 102 px reused the 100 px texture, and 200 px was too
    // far from it to reuse.
    EXPECT_EQ(cache.rasterisations(), made + 1);
    EXPECT_EQ(big.w, 200);
}

// When a frame's rasterising budget is spent, a request is answered with an existing texture of
// another size and counted as deferred. The test drives the cache into that state, then checks
// that the next frame catches up.
TEST(TextureCache, ResizingSpreadsRasterisingOverFrames) {
    engine::Resources res(assets);
    test_render::Surface target(64, 64);
    sdl::TextureCache cache(target.renderer, res);
    // This first size is the texture that can stand in later. Ending the frame here gives the loop
    // below a fresh budget.
    cache.get("Graphics/Backgrounds/water", 1280, 720, false);
    cache.end_frame();

    // One frame asking for many new sizes, as a window being dragged larger does.
    int w = 1300;
    // The loop stops at the first deferred request, or after 40 sizes if none is deferred, in
    // which case the assertion after it fails. The step of 100 px keeps each size too far from the
    // last to count as the same texture.
    for (int i = 0; i < 40 && cache.deferred() == 0; ++i, w += 100) {
        auto pic = cache.get("Graphics/Backgrounds/water", w, w * 9 / 16, false);
        // A deferred request must still return something to draw, so the texture is checked on
        // each pass, including the last one.
        EXPECT_NE(pic.texture, nullptr);
    }
    ASSERT_GT(cache.deferred(), 0u) << "past the frame's budget a nearby size stands in";
    // The loop adds 100 once more before it tests its condition, so w is already one step past the
    // deferred size. If 1500 was deferred, w is 1600 here and 1500 is asked for again.
    const int deferred_w = w - 100;
    cache.end_frame();
    const auto made = cache.rasterisations();
    auto sharp = cache.get("Graphics/Backgrounds/water", deferred_w, deferred_w * 9 / 16, false);
    EXPECT_EQ(cache.rasterisations(), made + 1) << "the next frame rasterises it at its size";
    // Two pixels of slack, because the cache may answer with a size that is nearly the one asked
    // for.
    EXPECT_NEAR(sharp.w, deferred_w, 2);
}

// Three kinds of bad path share one outcome: a name with no file, a relative path that climbs out
// of the assets folder, and an absolute path.
TEST(TextureCache, MissingOrEscapingPathIsReportedOnceByNameAndDrawnAsPlaceholder) {
    engine::Resources res(assets);
    test_render::Surface target(64, 64);
    sdl::TextureCache cache(target.renderer, res);
    // Capturing has to start before the first request, since that is the one expected to write the
    // log line.
    test_render::LogCapture log;

    for (const char* path : {"Graphics/no_such_picture", "../CMakeLists", "/etc/passwd"}) {
        SCOPED_TRACE(path);
        // A frame loop asks for the same picture again and again. The first pass reports it; the
        // other two must return the placeholder without another log line.
        for (int i = 0; i < 3; ++i) {
            auto pic = cache.get(path, 40, 40, false);
            EXPECT_TRUE(pic.missing);
            EXPECT_NE(pic.texture, nullptr) << "the placeholder is always drawable";
        }
        // The quotes are part of the searched text, so only a message that names exactly this path
        // is counted.
        EXPECT_EQ(log.count_containing(std::string("\"") + path + "\""), 1) << "reported once, by its path";
        EXPECT_TRUE(cache.failed_paths().count(path));
    }
}

// Writes damaged files into a folder of its own under the build directory and asks for each of
// them. An existing folder is accepted and the files are overwritten, so the test can be run
// repeatedly.
TEST(TextureCache, BrokenPictureFilesAreReportedNotFatal) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(PADLARK_BINARY_DIR) / "test-output" / "broken-assets";
    fs::create_directories(root / "Graphics");
    // The length given for the binary case keeps its zero bytes; built from the bare literal, the
    // string would end at the first of them.
    struct Case {
        const char* name;
        std::string bytes;
        bool drawable;  // some damage still leaves a picture the rasteriser accepts
    } cases[] = {
        {"empty", "", false},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0garbage", 16), false},
        {"no_size", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"5\"/></svg>", false},
        {"cut_short", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><path d=\"M 0 0 L 64", true},
        {"enormous", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000000\" height=\"1000000\"/>", true},
    };
    for (const auto& c : cases) {
        const char* ext = std::string_view(c.name) == "binary" ? ".png" : ".svg";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the resources below look for it. Binary mode keeps the bytes exactly
        // as listed.
        std::ofstream(root / "Graphics" / (std::string(c.name) + ext), std::ios::binary) << c.bytes;
    }
    engine::Resources res(root);
    test_render::Surface target(64, 64);
    sdl::TextureCache cache(target.renderer, res);
    test_render::LogCapture log;
    for (const auto& c : cases) {
        const std::string path = std::string("Graphics/") + c.name;
        const auto pic = cache.get(path, 48, 48, false);
        EXPECT_NE(pic.texture, nullptr) << c.name;
        // The enormous case declares a million pixels a side, so following the file's own size
        // would ask for a gigantic texture. The bound is the 48 px box passed to get.
        EXPECT_LE(pic.w, 48) << c.name << ": drawn at the requested size, never at the file's";
        // Only cases marked as not drawable must be flagged and logged. For the others the test
        // asks just for a texture within the box.
        if (!c.drawable) {
            EXPECT_TRUE(pic.missing) << c.name;
            EXPECT_EQ(log.count_containing(path), 1) << c.name << " is reported by its path";
        }
    }
}

// Draws one sprite whose picture does not exist beside one that does, then reads pixels back to
// prove that the failure stays inside its own sprite.
TEST(TextureCache, SceneWithAMissingSpriteStillDrawsEverythingElse) {
    engine::EngineOptions options;
    options.assets = assets;
    engine::Engine e(options);
    e.register_scene("Broken", [](engine::Scene& s) {
        auto& cam = s.create_object("Main Camera");
        cam.set_tag("MainCamera");
        cam.add_component<engine::Camera>().ortho_size = 2;  // 4 units over 200 px: 50 px per unit
        auto& missing = s.create_object("missing");
        missing.set_position({-1, 0, 0});
        missing.add_component<engine::SpriteRenderer>().sprite = "Graphics/not_drawn_yet";
        auto& pad = s.create_object("pad");
        pad.set_position({1, 0, 0});
        pad.add_component<engine::SpriteRenderer>().sprite = "Graphics/lilypad_island";
    });
    e.load_scene("Broken");
    test_render::Surface target(200, 200);
    test_render::LogCapture log;
    sdl::FrameRenderer frame(target.renderer, e.resources());
    // The same frame is drawn twice so the checks below can tell per-frame results from running
    // totals: two sprites remain a count of 2, and the missing picture is logged once, not once
    // per frame.
    frame.draw(e, {200, 200});
    frame.draw(e, {200, 200});

    EXPECT_EQ(frame.sprites_drawn(), 2);
    EXPECT_EQ(log.count_containing("Graphics/not_drawn_yet"), 1);
    // The missing sprite's cell (around x 50) shows the magenta placeholder; the pad (x 150) is sand.
    int magenta = 0;
    // World x -1 lands at 100 - 50 = 50, so this row crosses the middle of the placeholder. Eleven
    // magenta pixels out of 40 are enough, which leaves room for other colours in its pattern.
    for (int x = 30; x < 70; ++x)
        if (target.pixel(x, 100) == 0xFF00FF) ++magenta;
    EXPECT_GT(magenta, 10);
    const Uint32 sand = target.pixel(150, 100);
    EXPECT_NE(sand, 0xFF00FFu);
    // Takes bits 16 to 23 of the pixel; a bright value there tells the sand from a dark
    // background.
    EXPECT_GT((sand >> 16) & 0xFF, 0xB0u) << "warm sand, not the background";
}

}  // namespace
