// A PNG of a frame, written with no display: sprites from the artwork and a UI
// panel with text, checked as a player would look at it.
#include <filesystem>
#include <set>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/front_end.h"

namespace {

namespace fs = std::filesystem;

// Three pads with two frogs on them, and a card with a title, body text and a button.
void build_small_scene(engine::Scene& s, const std::string& title) {
    auto& cam = s.create_object("Main Camera");
    cam.set_tag("MainCamera");
    // Half the visible height: 5 world units fill the frame, which makes one unit 72 pixels at a
    // height of 360.
    cam.add_component<engine::Camera>().ortho_size = 2.5f;
    const char* frogs[] = {"Graphics/Frogs/orange_rest_right", "", "Graphics/Frogs/green_rest_left"};
    for (int i = 0; i < 3; ++i) {
        auto& pad = s.create_object("pad");
        // The pads stand at x -1.5, 0 and 1.5, one unit below the camera's centre.
        pad.set_position({static_cast<float>(i - 1) * 1.5f, -1, 0.1f});
        pad.add_component<engine::SpriteRenderer>().sprite = i == 1 ? "Graphics/lilypad_island" : "Graphics/lillypad";
        // The middle entry has no characters, which leaves the island pad bare so that the test
        // can sample its sand.
        if (!*frogs[i]) continue;
        auto& frog = s.create_object("frog");
        frog.set_position({static_cast<float>(i - 1) * 1.5f, -1, 0});
        frog.add_component<engine::SpriteRenderer>().sprite = frogs[i];
    }
    auto& canvas = s.create_object("Canvas");
    canvas.add_component<engine::Canvas>();
    auto& card = s.create_object("card", &canvas);
    // Hangs from the middle of the top edge: centred 150 units down and 240 high, it spans 30 to
    // 270 units from the top.
    card.add_component<engine::RectTransform>().place({0.5f, 1}, {0, -150}, {520, 240});
    card.add_component<engine::UiImage>().sprite = "Graphics/UI/panel_card";
    auto& heading = s.create_object("title", &card);
    auto& hr = heading.add_component<engine::RectTransform>();
    // A strip across the card's full width, from its top edge to 50 units down.
    hr.anchor_min = {0, 1};
    hr.anchor_max = {1, 1};
    hr.offset_min = {0, -50};
    hr.offset_max = {0, 0};
    auto& ht = heading.add_component<engine::UiText>();
    ht.text = title;
    ht.bold = true;
    ht.font_size = 30;
    auto& body = s.create_object("body", &card);
    body.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 0}, {460, 60});
    auto& bt = body.add_component<engine::UiText>();
    bt.text = "Orange moves first";
    bt.color = {0.157f, 0.251f, 0.247f, 1};
}

// Loads a picture as 32-bit pixels, so that at() returns 0xRRGGBB with the unused top byte masked
// off. `s` stays null if loading fails, and at() must not be called then.
struct Png {
    SDL_Surface* s = nullptr;
    explicit Png(const fs::path& file) {
        if (SDL_Surface* raw = IMG_Load(file.c_str())) {
            s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB888, 0);
            SDL_FreeSurface(raw);
        }
    }
    ~Png() {
        if (s) SDL_FreeSurface(s);
    }
    // The pitch counts bytes, so it is divided by 4 to step through rows of 32-bit pixels.
    Uint32 at(int x, int y) const { return static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFFu; }
};

// Renders the small scene in an engine of its own, so shots share no state. A failed render is
// recorded but the path is still returned, so callers check the file or the loaded picture
// themselves.
fs::path shot(const std::string& title, const std::string& name, int w = 640, int h = 360) {
    engine::Engine e;
    e.register_scene("Small", [title](engine::Scene& s) { build_small_scene(s, title); });
    e.load_scene("Small");
    const fs::path file = fs::path(PADLARK_BINARY_DIR) / "test-output" / name;
    fs::create_directories(file.parent_path());
    // Removes the picture of an earlier run, which would otherwise let the tests pass when nothing
    // was written.
    fs::remove(file);
    sdl::ScreenshotOptions o;
    o.file = file.string();
    o.frames = 3;
    o.width = w;
    o.height = h;
    EXPECT_EQ(sdl::render_screenshot(e, o), 0);
    return file;
}

TEST(Screenshot, WritesAPngOfTheSpritesAndThePanel) {
    const fs::path file = shot("Padlark", "screenshot_small.png");
    ASSERT_TRUE(fs::exists(file));
    Png png(file);
    ASSERT_NE(png.s, nullptr) << IMG_GetError();
    EXPECT_EQ(png.s->w, 640);
    EXPECT_EQ(png.s->h, 360);
    std::set<Uint32> colours;
    // Every second pixel in both directions is enough: 320 by 180, or 57,600 samples.
    for (int y = 0; y < png.s->h; y += 2)
        for (int x = 0; x < png.s->w; x += 2) colours.insert(png.at(x, y));
    EXPECT_GT(colours.size(), 200u) << "not one flat colour: artwork, gradients and text";

    // At 640x360 the canvas scale is 0.5: the card spans x 190..450, y 15..135, its
    // cream body below the title band. The island pad sits at the centre, 72 px below it.
    const Uint32 card = png.at(320, 120);
    // Shifting by 16 leaves the red channel, as at() has cleared the bits above it.
    EXPECT_GT(card >> 16, 0xE0u) << "cream card " << std::hex << card;
    // The frame's middle row is 180, and one world unit down adds 72, giving 252. Warm means more
    // red than blue.
    const Uint32 sand = png.at(320, 252);
    EXPECT_GT(sand >> 16, sand & 0xFF) << "warm sand " << std::hex << sand;
    EXPECT_GT(sand >> 16, 0xB0u) << "warm sand " << std::hex << sand;
}

TEST(Screenshot, TitleTextIsDrawn) {
    // The two shots differ only in the title string, so a differing pixel can be put down to the
    // text.
    Png with(shot("Padlark", "screenshot_title.png")), without(shot("", "screenshot_no_title.png"));
    ASSERT_TRUE(with.s && without.s);
    // Title band: y 15..40 across the card. White letters make pixels differ there.
    int differ = 0, outside = 0;
    // The title strip is 50 units high, which is 25 pixels at scale 0.5. Of its 6,500 pixels more
    // than 150 must change.
    for (int y = 15; y < 40; ++y)
        for (int x = 190; x < 450; ++x) differ += with.at(x, y) != without.at(x, y);
    // These rows lie well below the card, which ends at 135. The exact comparison also needs both
    // runs to draw the same frame identically.
    for (int y = 250; y < 360; ++y)
        for (int x = 0; x < 640; ++x) outside += with.at(x, y) != without.at(x, y);
    EXPECT_GT(differ, 150);
    EXPECT_EQ(outside, 0) << "the text changes nothing outside its box";
}

// Each case spoils one value and keeps the others usable, so the failure can be traced to it. The
// options are listed as file, frames, width, height.
TEST(Screenshot, BadRequestsFailWithAnErrorInsteadOfAFile) {
    engine::Engine e;
    struct Case {
        const char* what;
        sdl::ScreenshotOptions o;
    } cases[] = {
        {"no file name", {"", 1, 640, 360}},
        {"empty size", {"x.png", 1, 0, 360}},
        {"huge size", {"x.png", 1, 100000, 360}},
        {"negative frames", {"x.png", -1, 640, 360}},
        {"folder that does not exist", {"/no/such/folder/x.png", 1, 64, 64}},
    };
    for (const auto& c : cases) {
        // Captured anew for each case, so one case's message cannot satisfy the next. Reading the
        // captured text also ends the capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(sdl::render_screenshot(e, c.o), 1) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("padlark:"), std::string::npos) << c.what;
    }
}

}  // namespace
