/*
 * Computes canvas scale and rectangle offsets, and carries out the clicks, value changes and dumps
 * of the widgets. A player's action is checked first, then the model is changed, and last a copy
 * of the handler list runs through the engine's run_callback. An inactive toggle is the exception:
 * its handlers are called directly. The dump methods add what a widget shows to the JSON object
 * handed in and change nothing.
 */
#include "platform/engine/ui_widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/json_writer.h"

namespace engine {

float canvas_scale(Vec2 screen, Vec2 reference, float match) {
    // Keeps zero and negative sizes away from the divisions and logarithms below; they give scale
    // 1 instead of an infinity or NaN.
    if (reference.x <= 0 || reference.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    const float m = std::clamp(match, 0.0f, 1.0f);
    const float lw = std::log2(screen.x / reference.x);
    const float lh = std::log2(screen.y / reference.y);
    // Blending the exponents makes the mean geometric. Reference 1280x720 on a 2560x2880 screen
    // gives lw = 1 and lh = 2, so match 0.5 yields 2^1.5, about 2.83.
    return std::exp2(lw + (lh - lw) * m);
}

float Canvas::scale_on(Vec2 screen) const { return canvas_scale(screen, reference_resolution, match); }

void RectTransform::place(Vec2 anchor, Vec2 centre, Vec2 size) {
    // Both anchors are the same point, so the parent's size moves the box but never resizes it.
    // Centre {0, -40} with size {200, 60} gives offsets {-100, -70} and {100, -10}.
    anchor_min = anchor_max = anchor;
    offset_min = {centre.x - size.x * 0.5f, centre.y - size.y * 0.5f};
    offset_max = {centre.x + size.x * 0.5f, centre.y + size.y * 0.5f};
}

void RectTransform::stretch(float left, float bottom, float right, float top) {
    anchor_min = {0, 0};
    anchor_max = {1, 1};
    offset_min = {left, bottom};
    // Offsets are added to the top-right corner, so a margin inwards has to be negative there.
    offset_max = {-right, -top};
}

void UiText::dump_state(JsonObject& object) const {
    object.set("text", text);
    if (color != Color::white()) object.set("text_color", {color.r, color.g, color.b, color.a});
}

void UiImage::dump_state(JsonObject& object) const {
    object.object("image", [&](JsonObject& image) {
        image.set("enabled", enabled());
        image.set("sprite", sprite);
        image.set("alpha", color.a);
    });
}

bool UiButton::clickable() const { return interactable && is_active_and_enabled(); }

bool UiButton::click() {
    if (!clickable()) return false;
    // Copy: a handler may change the list (or load a scene, which waits until we return).
    auto handlers = on_click;
    engine().run_callback([&] {
        // Calling an empty std::function throws std::bad_function_call, so empty entries are
        // skipped.
        for (auto& h : handlers)
            if (h) h();
    });
    return true;
}

void UiButton::dump_state(JsonObject& object) const {
    object.object("button", [&](JsonObject& button) { button.set("interactable", interactable); });
}

void UiToggle::set_is_on(bool on) {
    // Setting the value it already has notifies nobody, which also ends the recursion when a
    // handler sets the same value again.
    if (on_ == on) return;
    on_ = on;
    auto handlers = on_value_changed;
    if (!owner_live()) {
        for (auto& h : handlers)
            if (h) h(on);
        return;
    }
    engine().run_callback([&] {
        for (auto& h : handlers)
            if (h) h(on);
    });
}

bool UiToggle::owner_live() const { return is_active_and_enabled(); }

bool UiToggle::click() {
    if (!interactable || !is_active_and_enabled()) return false;
    set_is_on(!on_);
    return true;
}

void UiToggle::dump_state(JsonObject& object) const {
    object.object("toggle", [&](JsonObject& toggle) {
        toggle.set("on", on_);
        toggle.set("interactable", interactable);
    });
}

void UiInputField::set_text(std::string value) {
    if (character_limit > 0) {
        // The limit counts characters, not bytes: never cut a UTF-8 sequence in half.
        int chars = 0;
        // With limit 2, "aéb" is four bytes: the third character starts at i = 3, so the text is
        // cut to three bytes, "aé".
        for (std::size_t i = 0; i < value.size(); ++i) {
            if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;  // continuation byte
            if (++chars > character_limit) {
                value.resize(i);
                break;
            }
        }
    }
    // Compared after the cut, so typing past the limit changes nothing and notifies nobody.
    if (value == text) return;
    text = std::move(value);
    auto handlers = on_value_changed;
    engine().run_callback([&] {
        for (auto& h : handlers)
            if (h) h(text);
    });
}

void UiInputField::dump_state(JsonObject& object) const {
    // The dump is for tests and tools; a password is still never written out.
    object.object("input", [&](JsonObject& input) {
        // One asterisk per byte, not per character: a two-byte "é" shows as two.
        input.set("text", password ? std::string(text.size(), '*') : text);
        input.set("password", password);
    });
}

void UiScrollRect::dump_state(JsonObject& object) const {
    object.object("scroll", [&](JsonObject& scroll) { scroll.set("vertical", vertical_normalized_position); });
}

}  // namespace engine
