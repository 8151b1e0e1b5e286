#include "scenes/in_game_panels.h"

#include "core/canvas_texts.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/board_scene.h"
#include "scenes/ui_kit.h"

using engine::GameObject;
using engine::Vec2;

namespace gameplay {

const char* const padlark_rules_text =
    "THE POND\n"
    "Forty-eight frogs, twenty-four orange and twenty-four green, sit in a checkerboard on an "
    "eight-by-eight pond of lily pads. The sandy four-by-four island in the middle starts empty.\n"
    "\n"
    "WHO STARTS\n"
    "A coin toss gives one player the orange frogs. Orange moves first, then the colours take turns. "
    "Your name plate glows and your clock runs while it is your turn.\n"
    "\n"
    "SLIDING\n"
    "Tap one of your frogs, then tap the empty pad right next to it: up, down, left or right, never "
    "diagonally. The frog slides there and your turn is over.\n"
    "\n"
    "THE FIRST TWO MOVES\n"
    "The game opens with two slides. The second slide must go the opposite way of the first: if orange "
    "slid up, green must slide down.\n"
    "\n"
    "JUMPING\n"
    "From the third move on, a frog may jump over a neighbouring frog of either colour onto the empty pad "
    "right behind it. Tap your frog, then tap each landing pad in turn to plan a chain of jumps; the pads "
    "you pick glow. Press GO and your frog hops along the whole chain. Every orange or green frog of your "
    "opponent that you jump over is captured and slides off the board for good. Jumping over your own "
    "frogs is allowed and harms nobody.\n"
    "\n"
    "THE CLOCK\n"
    "Each turn lasts 60 seconds. When your time runs out, the turn passes to your opponent.\n"
    "\n"
    "WINNING\n"
    "The island decides the game. Once frogs have reached it, a colour with no frog left on the island "
    "loses straight away. Keep at least one of your frogs on the island, and capture or chase away the "
    "last of your opponent's.\n"
    "\n"
    "SAVING\n"
    "With auto-save on, the game is saved as you play. Leave with the red button and, next time you "
    "choose the same game, you can carry on exactly where you stopped.";

namespace {

// Gives a panel's card a new size and puts its title back in the title band.
GameObject& resize_card(GameObject& panel, Vec2 size) {
    GameObject& card = ui::card_of(panel);
    card.get_component<engine::RectTransform>()->place({0.5f, 0.5f}, {0, 0}, size);
    if (auto* title = card.find_child(panel.name() + "Title")) {
        const float band = size.y * 116.0f / 560.0f;
        title->get_component<engine::RectTransform>()->place({0.5f, 1}, {0, -band / 2}, {size.x - 40, band * 0.8f});
    }
    return card;
}

// Renames a panel's close button after the operation it now triggers.
void rebind_close(GameObject& panel, const std::string& operation, std::function<void()> call) {
    GameObject* close = ui::card_of(panel).find_child(panel.name() + "Close");
    if (!close) return;
    close->set_name(operation);
    if (auto* label = close->find_child(panel.name() + "CloseLabel")) label->set_name(operation + "Label");
    auto* button = close->get_component<engine::UiButton>();
    button->on_click.clear();
    button->on_click.push_back(std::move(call));
}

}  // namespace

void build_in_game_panels(const BoardScene& b) {
    engine::Scene& scene = b.canvas->scene();
    CanvasTexts* ct = b.canvasTexts;
    GameObject& canvas = *b.canvas;
    const Vec2 mid{0.5f, 0.5f};

    // --- a profile button under each player's column
    for (int p = 1; p <= 2; ++p) {
        GameObject* column = canvas.find_child("Player" + std::to_string(p) + "Column");
        if (!column) continue;
        auto& avatar = ui::button(scene, "UserProfilePlayer" + std::to_string(p) + "ButtonClick", *column, mid,
                                  {0, -270}, {96, 96}, "", [ct, p] {
                                      p == 1 ? ct->UserProfilePlayer1ButtonClick() : ct->UserProfilePlayer2ButtonClick();
                                  },
                                  "Graphics/UI/avatar_frame");
        (void)avatar;
    }

    // --- the instructions button, in the strip above the board
    ui::button(scene, "OnInstructionButtonClick", canvas, {0.5f, 1}, {0, -30}, {50, 50}, "",
               [ct] { ct->OnInstructionButtonClick(); }, "Graphics/UI/button_info");

    // --- profile card
    {
        GameObject& panel = *b.UserProfilePanel;
        GameObject& card = resize_card(panel, {620, 480});
        rebind_close(panel, "OnCloseButtonClick", [ct] { ct->OnCloseButtonClick(); });
        ct->playername = &ui::text(scene, "playername", card, mid, {0, 112}, {560, 40}, "", 30, ui::ink, true);
        struct Row {
            const char* label;
            const char* field;
            engine::UiText** out;
        };
        const Row rows[] = {{"Games won", "gamesWon", &ct->gamesWon},
                            {"Games lost", "gamesLost", &ct->gamesLost},
                            {"Games played", "TotalGames", &ct->TotalGames},
                            {"Fewest moves to win", "LeastMoves", &ct->LeastMoves},
                            {"Frog badges", "FrogBadges", &ct->FrogBadges},
                            {"Frog stars", "FrogStars", &ct->FrogStars}};
        float y = 70;
        for (const Row& r : rows) {
            ui::text(scene, std::string(r.field) + "Label", card, mid, {-70, y}, {300, 30}, r.label, 22, ui::ink)
                .align = engine::UiText::Align::right;
            *r.out = &ui::text(scene, r.field, card, mid, {150, y}, {200, 30}, "", 22, ui::ink, true);
            (*r.out)->align = engine::UiText::Align::left;
            y -= 30;
        }
        ct->internetErrortext = &ui::text(scene, "internetErrortext", card, mid, {0, -118}, {560, 30}, "", 20,
                                          {0.78f, 0.12f, 0.10f, 1}, true);
        // Each player's leaderboard opens from his own profile.
        for (int p = 1; p <= 2; ++p) {
            auto& lb = ui::button(scene, "LeaderboardButtonP" + std::to_string(p), card, {1, 0}, {-70, 60}, {64, 64},
                                  "", [lp = b.LeaderboardPanel] { if (lp) lp->set_active(true); },
                                  "Graphics/UI/button_trophy");
            (p == 1 ? ct->LeaderboardButtonP1 : ct->LeaderboardButtonP2) = &lb.game_object();
        }
    }

    // --- instructions: the rules in a scrolling view
    {
        GameObject& panel = *b.InstructionPanel;
        GameObject& card = resize_card(panel, {900, 600});
        rebind_close(panel, "OnInstructionButtonCloseClick", [ct] { ct->OnInstructionButtonCloseClick(); });
        auto& view = scene.create_object("InstructionScroll", &card);
        view.add_component<engine::RectTransform>().stretch(40, 90, 40, 600 * 116.0f / 560.0f + 14);
        auto& scroll = view.add_component<engine::UiScrollRect>();
        auto& contents = scene.create_object("Contents", &view);
        auto& rt = contents.add_component<engine::RectTransform>();
        rt.anchor_min = {0, 1};
        rt.anchor_max = {1, 1};
        rt.offset_min = {0, -1015};
        rt.offset_max = {0, -0.000061035f};
        scroll.content = &contents;
        auto& rules = ui::text(scene, "RulesText", contents, mid, {0, 0}, {10, 10}, padlark_rules_text, 20, ui::ink);
        rules.game_object().get_component<engine::RectTransform>()->stretch(8, 8, 8, 8);
        rules.align = engine::UiText::Align::left;
        ct->Contents = &contents;
    }

    // --- promotion card (player 2's profile in the game against the computer)
    {
        GameObject& panel = *b.PromotionPanel;
        GameObject& card = ui::card_of(panel);
        rebind_close(panel, "OnPromotionPanelCloseButtonClick", [ct] { ct->OnPromotionPanelCloseButtonClick(); });
        ui::text(scene, "PromotionText", card, mid, {0, 30}, {540, 180},
                 "The computer keeps no profile.\nBeat it, then challenge a friend on one device or online "
                 "to climb the leaderboard!",
                 24, ui::ink);
    }
}

}  // namespace gameplay
