/*
 * Decides whether pointer and key events belong to the UI or to the game's input. A press is
 * hit-tested against the last layout and remembers the widget, scroll view and focus as object
 * ids, which are looked up again on use because objects can vanish between events. Moves then turn
 * into scrolling, and a release into a click or the end of the game's own press. Keys go to the
 * focused field if there is one, otherwise to the game. The layout is borrowed, so it must outlive
 * its use here.
 */
#include "platform/sdl/ui_pointer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/ui_hit_test.h"

namespace sdl {

namespace {
constexpr float drag_threshold_px = 8;
constexpr float wheel_step_px = 60;  // reference pixels per wheel step
}  // namespace

std::string without_last_character(std::string text) {
    // Pops continuation bytes from the end until the lead byte is gone too: a two-byte letter
    // takes two rounds, an ASCII one a single round. Empty text stays empty.
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;  // stop after the first byte of the character
    }
    return text;
}

// Layout nodes hold raw object pointers, so this check must come before they are used: a different
// generation means they belong to another scene.
bool UiPointer::layout_current() const {
    return layout_ && engine_.has_scene_loaded() && engine_.scene().generation() == layout_->scene_generation;
}

// A destroyed or inactive object gives null just like an unknown id, so stale ids need no
// clean-up.
engine::GameObject* UiPointer::lookup(engine::ObjectId id) const {
    if (!id || !engine_.has_scene_loaded()) return nullptr;
    engine::GameObject* o = engine_.scene().get(id);
    return o && !o->destroyed() && o->active_in_hierarchy() ? o : nullptr;
}

// Checked afresh on each call: a field that gets disabled stops taking text at once, although its
// id stays in focused_.
engine::UiInputField* UiPointer::focused_field() const {
    engine::GameObject* o = lookup(focused_);
    if (!o) return nullptr;
    auto* f = o->get_component<engine::UiInputField>();
    return f && f->enabled() && f->interactable ? f : nullptr;
}

const engine::GameObject* UiPointer::focused_object() const {
    auto* f = focused_field();
    return f ? &f->game_object() : nullptr;
}

const engine::GameObject* UiPointer::pressed_object() const { return lookup(pressed_); }

void UiPointer::focus(engine::GameObject& field) {
    auto* f = field.get_component<engine::UiInputField>();
    if (f && f->enabled() && f->interactable) focused_ = field.id();
}

void UiPointer::press(engine::Vec2 p) {
    press_at_ = last_ = p;
    dragged_ = false;
    // Forgets whatever an earlier press left behind, such as one whose release did not arrive.
    pressed_ = dragging_ = {};
    UiHit hit;
    if (layout_current()) hit = hit_test(*layout_, p);
    // Focus goes at the press, not at the release, unless the press is on the focused field
    // itself.
    if (!hit.widget || hit.widget->id() != focused_) focused_ = {};
    engine_.input().move_pointer(p);
    // Both ids may be set, as for a button inside a scroll view; move() then settles whether it is
    // a click or a drag.
    if (hit.takes_pointer) {
        if (hit.widget) pressed_ = hit.widget->id();
        if (hit.scroll >= 0) dragging_ = layout_->nodes[hit.scroll].object->id();
        return;
    }
    engine_.input().press_primary(p);
    world_has_primary_ = true;
}

void UiPointer::move(engine::Vec2 p) {
    engine_.input().move_pointer(p);
    if (dragging_) {
        // Once passed, the threshold no longer applies until the next press, so dragging back to
        // the start does not revive the click.
        if (!dragged_ && (p - press_at_).length() > drag_threshold_px) {
            dragged_ = true;
            pressed_ = {};  // a drag is not a click
        }
        if (dragged_ && layout_current())
            for (int i = 0; i < static_cast<int>(layout_->nodes.size()); ++i)
                if (layout_->nodes[i].object->id() == dragging_) scroll_by(i, p.y - last_.y);
    }
    // Updated below the threshold too, so the content does not jump when a drag begins. Pressed at
    // y 100 and moved to 105, then 110, it scrolls by 5, not 10.
    last_ = p;
}

void UiPointer::release(engine::Vec2 p) {
    engine_.input().move_pointer(p);
    // The game gets the release of a press it was given, even if the pointer is over the UI by
    // now.
    if (world_has_primary_) {
        world_has_primary_ = false;
        engine_.input().release_primary();
    }
    // Held state is cleared before click(), so a handler finds nothing pressed any more.
    const engine::ObjectId pressed = pressed_;
    pressed_ = dragging_ = {};
    if (!pressed || !layout_current()) return;
    const UiHit hit = hit_test(*layout_, p);
    if (hit.widget && hit.widget->id() == pressed) click(*hit.widget);
}

void UiPointer::click(engine::GameObject& widget) {
    // A handler may load another scene at once: nothing of `widget` is used after it runs.
    if (auto* b = widget.get_component<engine::UiButton>(); b && b->enabled()) {
        b->click();
    } else if (auto* t = widget.get_component<engine::UiToggle>(); t && t->enabled()) {
        t->click();
    } else if (widget.get_component<engine::UiInputField>()) {
        focus(widget);
    }
}

// Goes to the game without a hit test, even over the UI.
void UiPointer::press_secondary(engine::Vec2 p) {
    engine_.input().press_secondary(p);
    world_has_secondary_ = true;
}

void UiPointer::release_secondary() {
    if (!world_has_secondary_) return;
    world_has_secondary_ = false;
    engine_.input().release_secondary();
}

void UiPointer::scroll_by(int node, float pixels) {
    const UiNode& view = layout_->nodes[node];
    auto* s = view.object->get_component<engine::UiScrollRect>();
    if (!s || !s->content) return;
    for (const UiNode& n : layout_->nodes)
        if (n.object == s->content) {
            const float overflow = n.rect.h - view.rect.h;
            // Content that fits has nothing to scroll, and the division below needs a positive
            // overflow. With 800 pixels of content in a 200 pixel view, 60 pixels move the
            // position by 0.1.
            if (overflow <= 0) return;
            // Dragging down brings the top of the content into view.
            s->vertical_normalized_position = std::clamp(s->vertical_normalized_position + pixels / overflow, 0.0f, 1.0f);
            return;
        }
}

void UiPointer::wheel(engine::Vec2 p, float steps) {
    if (!layout_current()) return;
    const UiHit hit = hit_test(*layout_, p);
    if (hit.scroll < 0) return;
    // At two screen pixels per reference pixel, one step is 120 pixels.
    scroll_by(hit.scroll, steps * wheel_step_px * layout_->nodes[hit.scroll].pixel_scale);
}

void UiPointer::focus_next() {
    if (!layout_current()) return;
    std::vector<engine::GameObject*> fields;
    for (const UiNode& n : layout_->nodes)
        if (auto* f = n.object->get_component<engine::UiInputField>(); f && f->enabled() && f->interactable)
            fields.push_back(n.object);
    if (fields.empty()) return;
    auto it = std::find_if(fields.begin(), fields.end(), [&](auto* o) { return o->id() == focused_; });
    // Goes round in layout order: after the last field, or when the focused one is not in the
    // list, the first is next.
    focused_ = (it == fields.end() || std::next(it) == fields.end()) ? fields.front()->id() : (*std::next(it))->id();
}

void UiPointer::key_down(std::string_view name) {
    engine::UiInputField* field = focused_field();
    if (!field) {
        engine_.input().key_down(name);
        return;
    }
    // Noted before the key acts, because Return or Escape drops the focus and the release would
    // otherwise reach the game without its press. Keys not handled below are swallowed.
    keys_to_field_.emplace(name);
    if (name == "Backspace") {
        field->set_text(without_last_character(field->text));
    } else if (name == "Return" || name == "Keypad Enter" || name == "Escape") {
        focused_ = {};
    } else if (name == "Tab") {
        focus_next();
    }
}

void UiPointer::key_up(std::string_view name) {
    if (auto it = keys_to_field_.find(name); it != keys_to_field_.end()) {
        keys_to_field_.erase(it);
        return;
    }
    // A key pressed before a field took the focus still gets its release here, so the game does
    // not see it as held.
    engine_.input().key_up(name);
}

void UiPointer::text(std::string_view typed) {
    engine::UiInputField* field = focused_field();
    if (!field || typed.empty()) return;
    std::string value = field->text;
    const int limit = field->character_limit;
    // Whole characters only: the limit counts bytes, and half a character would corrupt the text.
    for (std::size_t i = 0; i < typed.size();) {
        std::size_t len = 1;
        while (i + len < typed.size() && (static_cast<unsigned char>(typed[i + len]) & 0xC0) == 0x80) ++len;
        const unsigned char lead = static_cast<unsigned char>(typed[i]);
        const bool control = len == 1 && (lead < 0x20 || lead == 0x7F);
        if (!control) {
            // Stops at the first character that does not fit: with a limit of 5 and 4 bytes used,
            // a two-byte letter is refused and the rest of the input dropped. A limit of 0 or less
            // means none.
            if (limit > 0 && static_cast<int>(value.size() + len) > limit) break;
            value.append(typed.substr(i, len));
        }
        i += len;
    }
    field->set_text(std::move(value));
}

}  // namespace sdl
