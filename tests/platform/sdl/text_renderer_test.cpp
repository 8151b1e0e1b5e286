/*
 * Checks text drawing against the fonts installed on the machine: size, wrapping, empty text, and
 * several renderers alive at once. Each test draws through a small offscreen surface that must
 * outlive the renderers built on it.
 */
#include <memory>

#include <gtest/gtest.h>

#include "platform/sdl/text_renderer.h"
#include "tests/platform/sdl/render_fixture.h"

namespace {

TEST(TextRenderer, FindsDejaVuSansAndDrawsWithinTheWrapWidth) {
    ASSERT_TRUE(sdl::TextRenderer::find_font(false)) << "install fonts-dejavu-core";
    ASSERT_TRUE(sdl::TextRenderer::find_font(true));
    test_render::Surface target(64, 64);
    sdl::TextRenderer text(target.renderer);
    ASSERT_TRUE(text.available());

    const auto small = text.render("Player One", 18, false, 0, sdl::TextAlign::center);
    const auto large = text.render("Player One", 36, true, 0, sdl::TextAlign::center);
    ASSERT_NE(small.texture, nullptr);
    // Twice the point size should give about twice the picture; asking for only 1.5 times leaves
    // room for rounding and the bold face.
    EXPECT_GT(large.w, small.w * 3 / 2);
    EXPECT_GT(large.h, small.h * 3 / 2);

    const auto wrapped = text.render("Orange moves first, then green", 24, false, 150, sdl::TextAlign::left);
    EXPECT_LE(wrapped.w, 150);
    // One measured word gives the height of a single line to compare with.
    EXPECT_GT(wrapped.h, text.measure("Orange", 24, false).second) << "broken over several lines";
    EXPECT_EQ(text.render("", 24, false, 0, sdl::TextAlign::left).texture, nullptr);
}

TEST(TextRenderer, EachRendererKeepsTheFontLibraryAlive) {
    test_render::Surface target(64, 64);
    auto first = std::make_unique<sdl::TextRenderer>(target.renderer);
    sdl::TextRenderer second(target.renderer);
    first.reset();  // a screenshot's renderer going away must not take the window's fonts with it
    EXPECT_NE(second.render("still here", 20, false, 0, sdl::TextAlign::left).texture, nullptr);
}

}  // namespace
