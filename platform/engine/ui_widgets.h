#pragma once
// The user interface as plain models. The front end lays them out and draws
// them; the game and the headless runner read and change them. A UI object is a
// scene object with a RectTransform under a Canvas; it is shown while it is
// active in the hierarchy.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

// Root of a UI tree. Offsets are in pixels of the reference resolution; the
// front end scales them to the window, matching width and height by `match`
// (0 = by width, 1 = by height).
class Canvas : public Component {
public:
    Vec2 reference_resolution{1280, 720};
    float match = 0.5f;
    int sort_order = 0;
    // Screen pixels per reference pixel on a screen of this size.
    float scale_on(Vec2 screen) const;
};

// Pixels per reference pixel for a canvas on a screen: the width ratio and the
// height ratio blended geometrically by `match` (0 = width, 1 = height), so a
// window twice as wide and equally tall with match 0.5 scales by sqrt(2).
float canvas_scale(Vec2 screen, Vec2 reference, float match);

// Placement inside the parent's rectangle: anchors are fractions (0..1) of the
// parent, offsets pixels added to the anchored corners (min = bottom-left, max =
// top-right, y up as in the world).
class RectTransform : public Component {
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 offset_min{-50, -15};
    Vec2 offset_max{50, 15};

    // Convenience: a fixed-size box at an anchor point, centred on `centre` pixels from it.
    void place(Vec2 anchor, Vec2 centre, Vec2 size);
    // Stretch over the parent with the given margins.
    void stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
};

class UiText : public Component {
public:
    enum class Align { left, center, right };
    std::string text;
    Color color{};
    float font_size = 24;  // reference pixels
    bool bold = false;
    Align align = Align::center;
    bool from_top = false;  // drawn from the top of its box (a paragraph) instead of centred in it
    void dump_state(JsonObject& object) const override;
};

class UiImage : public Component {
public:
    std::string sprite;  // empty: a flat colour rectangle
    Color color{};
    bool preserve_aspect = false;
    void set_alpha(float a) { color.a = a; }
    void dump_state(JsonObject& object) const override;
};

class UiButton : public Component {
public:
    bool interactable = true;
    std::vector<std::function<void()>> on_click;
    // A player's click: runs the handlers when the button can be clicked. Returns whether it did.
    bool click();
    bool clickable() const;
    void dump_state(JsonObject& object) const override;
};

class UiToggle : public Component {
public:
    bool interactable = true;
    std::vector<std::function<void(bool)>> on_value_changed;
    bool is_on() const { return on_; }
    void set_is_on(bool on);  // notifies when the value changes
    bool click();             // flips it, as a player's click would
    void dump_state(JsonObject& object) const override;

private:
    bool owner_live() const;
    bool on_ = false;
};

class UiInputField : public Component {
public:
    std::string text;
    std::string placeholder;
    bool password = false;  // drawn masked
    bool interactable = true;
    int character_limit = 0;  // 0: none
    std::vector<std::function<void(const std::string&)>> on_value_changed;
    void set_text(std::string value);  // applies the limit and notifies
    void dump_state(JsonObject& object) const override;
};

// A viewport over a taller content object; 1 shows the top, 0 the bottom.
class UiScrollRect : public Component {
public:
    float vertical_normalized_position = 1;
    GameObject* content = nullptr;
    void dump_state(JsonObject& object) const override;
};

}  // namespace engine
