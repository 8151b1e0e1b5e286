/*
 * Checks, on short inline documents and without drawing, how an SVG's natural size is read from
 * its text and how its root tag is rewritten for another size.
 */
#include <gtest/gtest.h>

#include "platform/sdl/svg_text.h"

namespace {

// In the first case the two sources disagree, and the viewBox's 512 by 256 must win over 256 by
// 128. The others cover an XML declaration with px units, and a viewBox separated by commas.
TEST(SvgText, NaturalSizeComesFromTheViewBoxElseWidthAndHeight) {
    struct Case {
        const char* svg;
        float w, h;
    } cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="128" viewBox="0 0 512 256"></svg>)", 512, 256},
        {R"(<?xml version="1.0"?><svg width="480px" height="112px"><rect/></svg>)", 480, 112},
        {R"(<svg viewBox="0,0,10,20"/>)", 10, 20},
    };
    for (const auto& c : cases) {
        auto size = sdl::svg_natural_size(c.svg);
        ASSERT_TRUE(size) << c.svg;
        EXPECT_FLOAT_EQ(size->x, c.w) << c.svg;
        EXPECT_FLOAT_EQ(size->y, c.h) << c.svg;
    }
    EXPECT_FALSE(sdl::svg_natural_size("<html></html>"));
    // A size on an inner element must not be taken for the picture's own.
    EXPECT_FALSE(sdl::svg_natural_size("<svg><rect width=\"5\" height=\"5\"/></svg>"));
}

TEST(SvgText, ResizedPictureDeclaresTheNewSizeAndStretches) {
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" stroke-width="3" width="800" height="560" )"
        R"(preserveAspectRatio="xMidYMid"><rect width="800" height="560"/></svg>)";
    const auto out = sdl::svg_with_size(svg, 300, 100);
    ASSERT_TRUE(out);
    // Cut at the first '>', because the inner rect has a width and height too and would confuse
    // the searches.
    const std::string root = out->substr(0, out->find('>'));
    EXPECT_NE(root.find(R"(width="300")"), std::string::npos) << root;
    EXPECT_NE(root.find(R"(height="100")"), std::string::npos) << root;
    EXPECT_NE(root.find(R"(preserveAspectRatio="none")"), std::string::npos) << root;
    EXPECT_EQ(root.find("xMidYMid"), std::string::npos) << root;
    // This name ends in "width" and comes before the real attribute, so a plain text search for
    // width would change the wrong one.
    EXPECT_NE(root.find(R"(stroke-width="3")"), std::string::npos) << "other attributes are kept: " << root;
    // The drawing keeps its own coordinates through a viewBox made from the old size.
    EXPECT_NE(root.find("viewBox=\"0 0 800"), std::string::npos) << root;
    EXPECT_NE(out->find(R"(<rect width="800" height="560"/>)"), std::string::npos) << "the body is untouched";
    EXPECT_FALSE(sdl::svg_with_size("not a picture", 10, 10));
}

}  // namespace
