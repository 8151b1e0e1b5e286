// The board's pictures read apart for every eye, in the sizes a small screen
// draws them: the orange and the green frog differ in lightness as well as hue
// (a greyscale picture, or a red-green colour-blind eye, tells them apart), and
// a pad picked as a jump step looks unlike both an ordinary lily pad and an
// island pad.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "tests/platform/sdl/colour_vision.h"

namespace {

using namespace colour_vision;

const std::filesystem::path graphics = std::filesystem::path(PADLARK_SOURCE_DIR) / "assets" / "Graphics";

// One picture rasterised at `size` pixels square (one board cell at 960x540 is about 57).
struct Picture {
    SDL_Surface* surface = nullptr;
    Picture(const std::string& name, int size) {
        SDL_RWops* rw = SDL_RWFromFile((graphics / (name + ".svg")).c_str(), "rb");
        if (!rw) return;
        SDL_Surface* raw = IMG_LoadSizedSVG_RW(rw, size, size);
        SDL_RWclose(rw);
        if (!raw) return;
        surface = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(raw);
    }
    ~Picture() {
        if (surface) SDL_FreeSurface(surface);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    const Uint8* at(int x, int y) const {
        return static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
    }
};

// Mean lightness of the picture's opaque part, as a greyscale rendering shows it.
double mean_lightness(const Picture& p) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < p.surface->h; ++y)
        for (int x = 0; x < p.surface->w; ++x) {
            const Uint8* px = p.at(x, y);
            if (px[3] < 200) continue;
            sum += lightness(linear(px[0]), linear(px[1]), linear(px[2]));
            ++n;
        }
    return n ? sum / n : -1;
}

// The same, as a deuteranope sees it (Machado et al. 2009, severity 1, in linear RGB).
double mean_deuteranope_lightness(const Picture& p) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < p.surface->h; ++y)
        for (int x = 0; x < p.surface->w; ++x) {
            const Uint8* px = p.at(x, y);
            if (px[3] < 200) continue;
            const auto d = deuteranope(linear(px[0]), linear(px[1]), linear(px[2]));
            sum += lightness(d[0], d[1], d[2]);
            ++n;
        }
    return n ? sum / n : -1;
}

// Mean colour difference (per channel, 0..255) over the pixels either picture covers.
double mean_difference(const Picture& a, const Picture& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.surface->h; ++y)
        for (int x = 0; x < a.surface->w; ++x) {
            const Uint8 *p = a.at(x, y), *q = b.at(x, y);
            if (p[3] < 128 && q[3] < 128) continue;
            for (int c = 0; c < 3; ++c) sum += std::abs(p[c] * p[3] / 255.0 - q[c] * q[3] / 255.0) / 3;
            ++n;
        }
    return n ? sum / n : -1;
}

constexpr int cell_px = 57;  // one board cell at 960x540

TEST(ArtContrast, OrangeAndGreenFrogsDifferInLightnessInEveryFacing) {
    for (const char* pose : {"rest_downright", "rest_downleft", "rest_left", "rest_right", "freeze_downright"}) {
        const Picture orange("Frogs/orange_" + std::string(pose), cell_px);
        const Picture green("Frogs/green_" + std::string(pose), cell_px);
        ASSERT_NE(orange.surface, nullptr) << pose << ": " << IMG_GetError();
        ASSERT_NE(green.surface, nullptr) << pose << ": " << IMG_GetError();
        const double lo = mean_lightness(orange), lg = mean_lightness(green);
        EXPECT_GE(std::abs(lo - lg), 15.0) << pose << ": orange L* " << lo << ", green L* " << lg;
        const double dlo = mean_deuteranope_lightness(orange), dlg = mean_deuteranope_lightness(green);
        EXPECT_GE(std::abs(dlo - dlg), 15.0) << pose << " for a deuteranope: orange L* " << dlo << ", green L* " << dlg;
    }
}

TEST(ArtContrast, APickedPadLooksUnlikeBothPadsItReplaces) {
    const Picture glowing("lillypad_glowing", cell_px), lily("lillypad", cell_px), island("lilypad_island", cell_px);
    ASSERT_NE(glowing.surface, nullptr) << IMG_GetError();
    ASSERT_NE(lily.surface, nullptr) << IMG_GetError();
    ASSERT_NE(island.surface, nullptr) << IMG_GetError();
    const double from_lily = mean_difference(glowing, lily), from_island = mean_difference(glowing, island);
    EXPECT_GE(from_lily, 40.0) << "glowing vs lily pad";
    EXPECT_GE(from_island, 40.0) << "glowing vs island pad";
    // And lighter than either: it glows.
    EXPECT_GT(mean_lightness(glowing), mean_lightness(lily) + 10);
}

}  // namespace
