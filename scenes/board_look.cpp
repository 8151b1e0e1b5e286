#include "scenes/board_look.h"

#include "core/board.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace {

constexpr int frogs_per_colour = 24;

bool shown(const engine::GameObject* o) { return o && o->active_in_hierarchy(); }
bool shown(const engine::UiImage* i) { return i && i->is_active_and_enabled(); }

// Frogs of a colour still on the board (captured frogs are parked far away),
// as find_all_with_tag would list them. This runs every frame: the colour's
// objects are looked up again only when the scene's objects changed.
int frogs_left(engine::Scene& scene, BoardLook::Frogs& frogs, std::string_view colour) {
    if (frogs.objects_version != scene.objects_version()) {
        frogs.list.clear();
        for (const auto& f : scene.objects())
            if (f->tag() == colour) frogs.list.push_back(f.get());
        frogs.objects_version = scene.objects_version();
    }
    int n = 0;
    for (const engine::GameObject* f : frogs.list)
        if (f->active_in_hierarchy() && f->position().x != board::parking_point.x) ++n;
    return n;
}

}  // namespace

void BoardLook::update() {
    const bool game_over = shown(victory_panel);
    for (Column& c : players) show_column(c, game_over);
    keep_coin();
    for (QuitCard& q : quit_cards) tell_quit(q);
    if (shown(busy) && busy_spinner) {
        // About twelve frames a second, in real time: the game may be paused.
        const int frame = static_cast<int>(engine().time().real_time() * 12) % 8;
        busy_spinner->sprite = "Graphics/UI/busy_spinner_" + std::to_string(frame);
    }
}

void BoardLook::tell_quit(QuitCard& card) {
    if (!shown(card.panel) || !card.text) return;
    std::string text;
    if (!leaving_saves) text = "Leave game: this game ends here and is not kept.";
    else if (leaving_saves(card.player))
        text = "Leave game: this game is saved. Next time you choose the same game, the menu offers to carry on "
               "where you stopped.";
    else text = "Leave game: auto-save is off, so this game is not kept.";
    text += "\nNew game: a fresh board and a new coin toss.";
    if (card.text->text != text) card.text->text = std::move(text);
}

void BoardLook::show_column(Column& c, bool game_over) {
    const bool to_move = !game_over && c.name_animator && c.name_animator->get_integer("Playername") == 1;
    // The plate rests whenever the clock shows nothing: the other player's turn,
    // the toss, the grace seconds after the time is up.
    const bool running = to_move && c.clock_text && !c.clock_text->text.empty();
    if (c.clock_plate) c.clock_plate->sprite = running ? clock_active : clock_idle;
    if (game_over && c.name_animator && c.name_animator->image) {
        // The game is over: nobody is to move, so neither plate glows.
        c.name_animator->image = nullptr;
        if (c.name_plate) c.name_plate->sprite = plate_dim;
    }
    if (c.go_at_rest) c.go_at_rest->set_active(game_over && shown(c.go_button));

    // The count shows once the toss has given the player a colour.
    const bool orange = shown(c.orange_logo), green = shown(c.green_logo);
    const bool known = orange != green;
    if (c.frogs_plate) c.frogs_plate->set_active(known);
    if (!known || !c.frogs_text) return;
    const int left = orange ? frogs_left(scene(), orange_frogs, board::tags::orange)
                            : frogs_left(scene(), green_frogs, board::tags::green);
    if (left == c.frogs_counted) return;  // the text is only built when the count changes
    c.frogs_counted = left;
    std::string text = std::to_string(left) + (left == 1 ? " frog left · " : " frogs left · ") +
                       std::to_string(frogs_per_colour - left) + " captured";
    if (c.frogs_text->text != text) c.frogs_text->text = std::move(text);
}

void BoardLook::keep_coin() {
    // The face image shows for a moment after the spin; remember which one it was.
    if (shown(coin_frog_side)) landed_face_ = coin_frog_side->sprite;
    else if (shown(coin_star_side)) landed_face_ = coin_star_side->sprite;
    if (!landed_coin) return;
    const bool told = shown(toss_winner_text) && !shown(coin_frog_side) && !shown(coin_star_side);
    const bool show = told && !landed_face_.empty();
    if (show) landed_coin->sprite = landed_face_;
    landed_coin->set_enabled(show);
}
