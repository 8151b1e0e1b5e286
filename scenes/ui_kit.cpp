/*
 * Builds interface objects in layers: object() makes a placed scene object, text(), image(),
 * button(), input() and toggle() add widgets to it, and modal() combines them into a hidden panel.
 * The returned references point at components owned by the scene objects, so callers can adjust
 * them after building.
 */
#include "scenes/ui_kit.h"

#include "platform/engine/scene.h"

namespace ui {

engine::GameObject& object(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                           engine::Vec2 centre, engine::Vec2 size) {
    auto& o = scene.create_object(std::move(name), &parent);
    o.add_component<engine::RectTransform>().place(anchor, centre, size);
    return o;
}

engine::UiText& text(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                     engine::Vec2 centre, engine::Vec2 size, std::string value, float font_size, engine::Color color,
                     bool bold) {
    auto& o = object(scene, std::move(name), parent, anchor, centre, size);
    auto& t = o.add_component<engine::UiText>();
    t.text = std::move(value);
    t.font_size = font_size;
    t.color = color;
    t.bold = bold;
    return t;
}

engine::UiImage& image(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                       engine::Vec2 centre, engine::Vec2 size, std::string sprite, engine::Color color) {
    auto& o = object(scene, std::move(name), parent, anchor, centre, size);
    auto& i = o.add_component<engine::UiImage>();
    i.sprite = std::move(sprite);
    i.color = color;
    // Only a picture keeps its proportions; without a sprite the image is a plain colour that
    // fills its whole rectangle.
    i.preserve_aspect = !i.sprite.empty();
    return i;
}

engine::UiButton& button(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                         engine::Vec2 centre, engine::Vec2 size, std::string label, std::function<void()> on_click,
                         std::string sprite) {
    // The name is copied here, not moved, because the label's name is built from it further down.
    auto& o = object(scene, name, parent, anchor, centre, size);
    o.add_component<engine::UiImage>().sprite = std::move(sprite);
    auto& b = o.add_component<engine::UiButton>();
    b.on_click.push_back(std::move(on_click));
    text(scene, name + "Label", o, {0.5f, 0.5f}, {0, 0}, size, std::move(label), 22, engine::Color::white(), true);
    return b;
}

// Builds the veil first and the card inside it, so showing or hiding the veil takes the whole
// panel along. The veil stretches over its parent, while the card keeps its own size at the
// centre. The title is a child of the card, not of the veil, which leaves the card as the veil's
// only child here.
engine::GameObject& modal(engine::Scene& scene, std::string name, engine::GameObject& canvas, std::string title,
                          engine::Vec2 card_size) {
    auto& veil_object = scene.create_object(name, &canvas);
    veil_object.add_component<engine::RectTransform>().stretch();
    veil_object.add_component<engine::UiImage>().color = veil;
    auto& c = object(scene, name + "Card", veil_object, {0.5f, 0.5f}, {0, 0}, card_size);
    c.add_component<engine::UiImage>().sprite = "Graphics/UI/panel_card";
    // The card's picture has a teal title band over its top 116/560.
    const float band = card_size.y * 116.0f / 560.0f;
    // The title is centred in the band. For a card 560 high the band is 116, so the title's centre
    // lies 58 below the top edge and its box is 92.8 high, with 20 left free on either side.
    if (!title.empty())
        text(scene, name + "Title", c, {0.5f, 1}, {0, -band / 2}, {card_size.x - 40, band * 0.8f}, std::move(title),
             30, engine::Color::white(), true);
    veil_object.set_active(false);
    return veil_object;
}

// Relies on modal() adding the card as the veil's first child. The panel must have a child, since
// front() of an empty list is undefined.
engine::GameObject& card_of(engine::GameObject& panel) { return *panel.children().front(); }

engine::UiInputField& input(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                            engine::Vec2 centre, engine::Vec2 size, std::string placeholder, bool password) {
    auto& o = object(scene, std::move(name), parent, anchor, centre, size);
    o.add_component<engine::UiImage>().sprite = "Graphics/UI/input_field";
    auto& f = o.add_component<engine::UiInputField>();
    f.placeholder = std::move(placeholder);
    f.password = password;
    f.character_limit = 64;
    return f;
}

// The box is taken as a square as wide as the toggle is high. For a size of 200 by 30 the label is
// 162 wide and centred 115 from the left end, so it runs from 34 to 196 and leaves a gap of 4 on
// both sides.
engine::UiToggle& toggle(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                         engine::Vec2 centre, engine::Vec2 size, std::string label, std::function<void(bool)> on_change) {
    auto& o = object(scene, name, parent, anchor, centre, size);
    auto& t = o.add_component<engine::UiToggle>();
    // An empty callback is left out, because calling an empty std::function throws.
    if (on_change) t.on_value_changed.push_back(std::move(on_change));
    // The box takes the left end; the label fills the rest.
    auto& l = text(scene, name + "Label", o, {0, 0.5f}, {size.y + (size.x - size.y) / 2, 0},
                   {size.x - size.y - 8, size.y}, std::move(label), 20, ink);
    l.align = engine::UiText::Align::left;
    return t;
}

}  // namespace ui
