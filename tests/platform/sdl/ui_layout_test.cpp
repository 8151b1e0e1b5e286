// Where UI objects land on screens of different sizes.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/ui_layout.h"

namespace {

using engine::Vec2;
using sdl::Rect;

// Compares with a tolerance of 0.01 px because the expected values come from float scaling. The
// label tells which box failed when one test checks several.
void expect_rect(const Rect& r, Rect want, const char* what) {
    EXPECT_NEAR(r.x, want.x, 0.01) << what;
    EXPECT_NEAR(r.y, want.y, 0.01) << what;
    EXPECT_NEAR(r.w, want.w, 0.01) << what;
    EXPECT_NEAR(r.h, want.h, 0.01) << what;
}

// Returns the first node whose object has this name, or null when the layout holds none, which is
// how a test sees that an object was skipped. The pointer refers into the layout's own list, so
// the layout must outlive it.
const sdl::UiNode* node_named(const sdl::UiLayout& layout, std::string_view name) {
    for (const auto& n : layout.nodes)
        if (n.object->name() == name) return &n;
    return nullptr;
}

// A canvas with the usual kinds of placement: a centred box, a box pinned to the
// top-right corner, a bar stretched along the bottom with margins, and a child
// inside the centred box.
void build_layout_scene(engine::Scene& s) {
    auto& canvas = s.create_object("Canvas");
    auto& c = canvas.add_component<engine::Canvas>();
    // With match at 0.5 the width and height ratios to this resolution count equally.
    c.reference_resolution = {1280, 720};
    c.match = 0.5f;

    auto& centred = s.create_object("centred", &canvas);
    // The arguments are the anchor as a fraction of the parent, the offset of the box's centre
    // from it, and the size. Y grows upwards in this model, while laid out rectangles grow
    // downwards.
    centred.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 0}, {400, 200});

    auto& corner = s.create_object("corner", &canvas);
    // The anchor is the top-right corner. The centre lies 50 left and 40 below it, so a 60x40 box
    // starts 80 from the right edge and 20 from the top.
    corner.add_component<engine::RectTransform>().place({1, 1}, {-50, -40}, {60, 40});

    auto& bar = s.create_object("bar", &canvas);
    auto& br = bar.add_component<engine::RectTransform>();
    // Different x anchors tie the left and right edges to the two sides of the canvas, so the
    // width follows the screen. Equal y anchors keep the height fixed at 70 - 10 = 60.
    br.anchor_min = {0, 0};
    br.anchor_max = {1, 0};
    br.offset_min = {20, 10};
    br.offset_max = {-20, 70};

    auto& inner = s.create_object("inner", &centred);
    // Ten units of margin on each side turn the 400x200 parent into 380x180. Being a child of the
    // centred box, it also shows that rectangles resolve against the parent and not the screen.
    inner.add_component<engine::RectTransform>().stretch(10, 10, 10, 10);

    auto& hidden = s.create_object("hidden", &canvas);
    hidden.add_component<engine::RectTransform>().stretch();
    // Stretched over the whole canvas, it would certainly show up in the layout if inactive
    // objects were not skipped.
    hidden.set_active(false);
}

struct ScreenCase {
    Vec2 screen;
    float scale;  // pixels per reference pixel
};

// Lays the same scene out at four screen sizes and compares with formulas in screen size and
// scale. Anchored positions follow W and H, while offsets and sizes are multiplied by k.
TEST(UiLayout, AnchorsAndOffsetsFollowTheWindowSize) {
    engine::Engine e;
    e.register_scene("Layout", build_layout_scene);
    e.load_scene("Layout");

    const ScreenCase cases[] = {
        {{1280, 720}, 1.0f},
        {{1920, 1080}, 1.5f},
        {{960, 540}, 0.75f},
        // 4:3: the width ratio 1.6 and the height ratio 2.133 meet halfway (geometrically).
        {{2048, 1536}, std::sqrt(1.6f * 1536.0f / 720.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
        // The layout is computed afresh from the scene for each screen size; the scene itself is
        // not rebuilt between cases.
        const auto layout = sdl::layout_ui(e.scene(), c.screen);
        const float k = c.scale, W = c.screen.x, H = c.screen.y;
        ASSERT_NE(node_named(layout, "centred"), nullptr);
        // At 1920x1080, k is 1.5, so the box is 600x300 and starts at 960 - 300 = 660 across and
        // 540 - 150 = 390 down.
        expect_rect(node_named(layout, "centred")->rect, {W / 2 - 200 * k, H / 2 - 100 * k, 400 * k, 200 * k},
                    "centred");
        expect_rect(node_named(layout, "corner")->rect, {W - 80 * k, 20 * k, 60 * k, 40 * k}, "corner");
        expect_rect(node_named(layout, "bar")->rect, {20 * k, H - 70 * k, W - 40 * k, 60 * k}, "bar");
        expect_rect(node_named(layout, "inner")->rect, {W / 2 - 190 * k, H / 2 - 90 * k, 380 * k, 180 * k}, "inner");
        EXPECT_EQ(node_named(layout, "hidden"), nullptr) << "inactive objects are not laid out";
        // The scale reaches nested nodes too, so a child can size its content without looking up
        // its canvas.
        EXPECT_NEAR(node_named(layout, "inner")->pixel_scale, k, 1e-4);
    }
}

// The scale goes from the width ratio at match 0 to the height ratio at match 1. For 2560x720
// those are 2 and 1, and halfway gives their geometric mean, about 1.414, not 1.5. When both
// ratios agree, match makes no difference.
TEST(UiLayout, CanvasScaleBlendsWidthAndHeightByMatch) {
    const Vec2 ref{1280, 720};
    struct Case {
        Vec2 screen;
        float match, want;
    } cases[] = {
        {{2560, 720}, 0, 2},            // by width
        {{2560, 720}, 1, 1},            // by height
        {{2560, 720}, 0.5f, std::sqrt(2.0f)},
        {{640, 360}, 0.5f, 0.5f},       // a small phone-sized window shrinks evenly
        {{1280, 720}, 0.3f, 1},
        {{0, 0}, 0.5f, 1},              // a minimised window keeps a usable scale
    };
    for (const auto& c : cases)
        EXPECT_NEAR(engine::canvas_scale(c.screen, ref, c.match), c.want, 1e-4)
            << c.screen.x << "x" << c.screen.y << " match " << c.match;
}

TEST(UiLayout, ResolveRectFlipsTheUpwardYOfTheModel) {
    // Bottom-left anchored box 10 px up from the bottom edge of a 100x100 parent at (50, 50).
    const Rect r = sdl::resolve_rect({50, 50, 100, 100}, {0, 0}, {0, 0}, {5, 10}, {25, 30}, 1);
    // The parent's bottom edge is at y 150. The box reaches from 10 to 30 above it, so its top is
    // 150 - 30 = 120 and its height 20.
    expect_rect(r, {55, 120, 20, 20}, "bottom-left box");
    // Offsets scale with the canvas; anchors do not.
    const Rect s = sdl::resolve_rect({0, 0, 200, 100}, {0.5f, 1}, {0.5f, 1}, {-10, -20}, {10, 0}, 2);
    // The anchor is at x 100 on the top edge. Offsets of -10 and 10 double to 20 on either side,
    // giving 80 to 120, and the 20 px drop becomes a height of 40.
    expect_rect(s, {80, 0, 40, 40}, "top-centre box at scale 2");
}

// A local scale is applied after the box has been placed, about the box's own centre, and carries
// down to its children in both position and size.
TEST(UiLayout, LocalScaleShrinksAnObjectAndItsChildrenAboutItsCentre) {
    engine::Engine e;
    e.register_scene("Scaled", [](engine::Scene& s) {
        auto& canvas = s.create_object("Canvas");
        canvas.add_component<engine::Canvas>();
        auto& panel = s.create_object("panel", &canvas);
        panel.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 0}, {400, 200});
        panel.set_local_scale({0.5f, 0.5f, 1});
        auto& child = s.create_object("child", &panel);
        child.add_component<engine::RectTransform>().place({0, 1}, {50, -50}, {100, 100});
    });
    e.load_scene("Scaled");
    const auto layout = sdl::layout_ui(e.scene(), {1280, 720});
    // Unscaled, the panel spans 440 to 840 across and 260 to 460 down. Halved about (640, 360) it
    // spans 540 to 740 and 310 to 410.
    expect_rect(node_named(layout, "panel")->rect, {540, 310, 200, 100}, "panel");
    // Unscaled the child would be at (440, 260) 100x100; about the panel centre (640, 360) halved:
    expect_rect(node_named(layout, "child")->rect, {540, 310, 50, 50}, "child");
    EXPECT_NEAR(node_named(layout, "child")->pixel_scale, 0.5f, 1e-4);
}

// The content is 600 high in a 200 high view, so it can travel 400. A normalized position of 1
// shows its top and 0 its bottom, and both are checked here.
TEST(UiLayout, ScrollViewMovesItsContentAndClipsIt) {
    engine::Engine e;
    // Filled in by the scene builder through the reference capture, so it may be used only after
    // the scene has been loaded.
    engine::UiScrollRect* scroll = nullptr;
    e.register_scene("Scroll", [&](engine::Scene& s) {
        auto& canvas = s.create_object("Canvas");
        canvas.add_component<engine::Canvas>();
        auto& view = s.create_object("view", &canvas);
        view.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 0}, {300, 200});
        auto& content = s.create_object("content", &view);
        auto& ct = content.add_component<engine::RectTransform>();
        ct.anchor_min = {0, 1};
        ct.anchor_max = {1, 1};
        // Both y anchors sit on the view's top edge, so the content hangs 600 down from it and
        // takes its width from the view.
        ct.offset_min = {0, -600};
        ct.offset_max = {0, 0};
        auto& row = s.create_object("row", &content);
        row.add_component<engine::RectTransform>().place({0.5f, 1}, {0, -25}, {300, 50});
        scroll = &view.add_component<engine::UiScrollRect>();
        scroll->content = &content;
    });
    e.load_scene("Scroll");
    const Rect view{490, 260, 300, 200};

    scroll->vertical_normalized_position = 1;
    // The position is only a number on the widget. It takes effect when the layout is computed, so
    // each change is followed by a new layout.
    auto top = sdl::layout_ui(e.scene(), {1280, 720});
    expect_rect(node_named(top, "content")->rect, {490, 260, 300, 600}, "content at the top");
    expect_rect(node_named(top, "row")->rect, {490, 260, 300, 50}, "first row visible");
    expect_rect(node_named(top, "row")->clip, view, "rows clipped to the view");

    scroll->vertical_normalized_position = 0;
    auto bottom = sdl::layout_ui(e.scene(), {1280, 720});
    // Scrolled fully down, the content starts at 260 - 400 = -140. The first row then ends at -90,
    // well above the view's top edge at 260, so clipping leaves nothing of it.
    expect_rect(node_named(bottom, "content")->rect, {490, 260 - 400, 300, 600}, "content at the bottom");
    EXPECT_TRUE(sdl::intersect(node_named(bottom, "row")->rect, node_named(bottom, "row")->clip).empty())
        << "the first row is scrolled out of the view";
}

// The canvases are created as front, back, middle, an order that differs from the sorted one, so a
// layout that merely kept creation order would fail.
TEST(UiLayout, CanvasesAreDrawnBySortOrderThenCreation) {
    engine::Engine e;
    e.register_scene("Canvases", [](engine::Scene& s) {
        for (auto [name, order] : {std::pair{"front", 5}, std::pair{"back", -1}, std::pair{"middle", 0}}) {
            auto& c = s.create_object(name);
            c.add_component<engine::Canvas>().sort_order = order;
        }
    });
    e.load_scene("Canvases");
    const auto layout = sdl::layout_ui(e.scene(), {800, 600});
    // A canvas without children still yields a node of its own, hence three.
    ASSERT_EQ(layout.nodes.size(), 3u);
    EXPECT_EQ(layout.nodes[0].object->name(), "back");
    EXPECT_EQ(layout.nodes[1].object->name(), "middle");
    EXPECT_EQ(layout.nodes[2].object->name(), "front");
}

}  // namespace
