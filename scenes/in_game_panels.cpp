/*
 * Fills the in-game panels that the board scene has already created and hooks their buttons up to
 * the scene's CanvasTexts. Control enters through build_in_game_panels, which adds buttons to the
 * canvas, resizes some cards, redirects their close buttons and stores pointers to the new texts
 * in CanvasTexts, so that object can change them later. The rules text goes through
 * build_rules_page, which cuts it into sections and stacks them downwards, using wrapped_lines to
 * estimate each paragraph's height. The panels, the canvas and CanvasTexts are used without a null
 * test, so they have to exist before the build starts.
 */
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

// Adjacent literals are joined as they stand, so a sentence carried over to the next literal needs
// its own space at the break. Keep each body free of single line breaks: wrapped_lines measures by
// spaces alone and would count a line break as one more character of a word. Longer rules also
// need a look at the fixed height of the scrolled contents in build_in_game_panels.
const char* const padlark_rules_text =
    "THE POND\n"
    "Forty-eight frogs, 24 orange and 24 green, sit in a checkerboard on an eight-by-eight pond of lily "
    "pads. The sandy four-by-four island in the middle starts empty.\n"
    "\n"
    "WHO STARTS\n"
    "A coin toss gives one player the orange frogs. Orange moves first, then the colours take turns. "
    "While it is your turn, your name plate glows and your clock runs.\n"
    "\n"
    "SLIDING\n"
    "Tap one of your frogs, then the empty pad right next to it: up, down, left or right, never "
    "diagonally. The frog slides there and your turn is over.\n"
    "\n"
    "THE FIRST TWO MOVES\n"
    "The game opens with two slides. The second must go the opposite way of the first: if orange slid "
    "up, green slides down.\n"
    "\n"
    "JUMPING\n"
    "From the third move on, a frog may jump over a neighbouring frog of either colour onto the empty pad "
    "right behind it. Tap your frog, then each landing pad in turn to plan a chain of jumps; the pads you "
    "pick glow gold. Press GO and your frog hops along the chain. Every opponent's frog you jump over is "
    "captured and leaves the board; jumping your own frogs harms nobody.\n"
    "\n"
    "THE CLOCK\n"
    "Each turn lasts 60 seconds. When your time runs out, the turn passes to your opponent.\n"
    "\n"
    "WINNING\n"
    "The island decides the game. Once frogs have reached it, a colour with no frog left on the island "
    "loses at once. Keep one of your frogs there, and capture or chase away your opponent's last one.\n"
    "\n"
    "SAVING\n"
    "With auto-save on, the game is saved as you play. Leave with the red button in the corner and, the "
    "next time you choose the same game, you can carry on where you stopped.";

namespace {

// Lines a paragraph takes when wrapped at `per_line` characters (a generous
// count of characters, so the box is never too short and the text never shrinks).
int wrapped_lines(const std::string& text, int per_line) {
    // The count starts at one, so an empty text still takes one line.
    int lines = 1, used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const int word = static_cast<int>(end - i);
        // The joining space counts too. With per_line 5, "ab cd ef" fills 2, then 5 characters;
        // "ef" would make 8, so it opens line two and the result is 2. The test for used > 0 keeps
        // a first word longer than the limit from adding an empty line before it; such a word
        // counts as one line.
        if (used > 0 && used + 1 + word > per_line) ++lines, used = word;
        else used += (used > 0 ? 1 : 0) + word;
        i = end + 1;
    }
    return lines;
}

}  // namespace

// Walks down the page with y as the distance from the top of `contents` to the next free spot. It
// sets no height on `contents`, so the caller has to make that tall enough.
void build_rules_page(engine::Scene& scene, GameObject& contents, const std::string& text, float width) {
    // Sections are separated by a blank line; each starts with its heading line.
    constexpr float heading_h = 30, line_h = 26, gap = 10;
    // Dividing by more than the average character width underestimates what fits on a line, so
    // heights err on the large side. The instructions page passes 922, which gives 68 characters,
    // where an average of 11.5 would give 80.
    const int per_line = static_cast<int>(width / 13.5f);  // 22 px DejaVu Sans averages about 11.5
    float y = 4;
    std::size_t at = 0;
    int k = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\n\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string section = text.substr(at, end - at);
        // Skips the two line breaks. After the last section this lands beyond the end of the text,
        // which ends the loop before another substr can run.
        at = end + 2;
        const std::size_t nl = section.find('\n');
        // When a section has no line break, nl is npos and the whole section becomes the heading;
        // the body is then empty and gets no text object.
        const std::string heading = section.substr(0, nl);
        const std::string body = nl == std::string::npos ? "" : section.substr(nl + 1);
        const std::string n = std::to_string(++k);
        // Positions are box centres measured down from the top edge, hence the half height and the
        // minus sign. The first heading starts at y 4, so its centre is at -19 and y moves on to
        // 36. A three-line body is 3 * 26 + 4 = 82 high, centred at -77, and with the gap the next
        // section starts at 128.
        auto& h = ui::text(scene, "RulesHeading" + n, contents, {0.5f, 1}, {0, -(y + heading_h / 2)},
                           {width, heading_h}, heading, 24, {0.08f, 0.35f, 0.34f, 1}, true);
        h.align = engine::UiText::Align::left;
        y += heading_h + 2;
        if (!body.empty()) {
            const float h_body = wrapped_lines(body, per_line) * line_h + 4;
            auto& p = ui::text(scene, "RulesText" + n, contents, {0.5f, 1}, {0, -(y + h_body / 2)}, {width, h_body},
                               body, 22, ui::ink);
            p.align = engine::UiText::Align::left;
            // The box may be taller than its text because the line count is generous; starting
            // from the top leaves the spare room below the paragraph, not between it and its
            // heading.
            p.from_top = true;
            y += h_body;
        }
        y += gap;
    }
}

namespace {


// Gives a panel's card a new size and puts its title back in the title band.
GameObject& resize_card(GameObject& panel, Vec2 size) {
    // The title band keeps its share of the card's height, 116 of every 560 units. A card 480 high
    // gets a band of about 99.4, so the title is centred about 49.7 below the top edge and is
    // about 79.5 high. A card without a title is only resized.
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
    // The button and its label are looked up by names built from the panel's name, so this works
    // once per panel: after the renaming a second call finds no close button and returns without
    // doing anything.
    GameObject* close = ui::card_of(panel).find_child(panel.name() + "Close");
    if (!close) return;
    close->set_name(operation);
    if (auto* label = close->find_child(panel.name() + "CloseLabel")) label->set_name(operation + "Label");
    auto* button = close->get_component<engine::UiButton>();
    // Clearing first makes the new call replace the handlers already on the button; otherwise both
    // would run on one click.
    button->on_click.clear();
    button->on_click.push_back(std::move(call));
}

}  // namespace

void build_in_game_panels(const BoardScene& b) {
    engine::Scene& scene = b.canvas->scene();
    // The handlers below copy this plain pointer, so the CanvasTexts must live as long as the
    // buttons do.
    CanvasTexts* ct = b.canvasTexts;
    GameObject& canvas = *b.canvas;
    const Vec2 mid{0.5f, 0.5f};

    // --- a profile button under each player's column
    for (int p = 1; p <= 2; ++p) {
        GameObject* column = canvas.find_child("Player" + std::to_string(p) + "Column");
        if (!column) continue;
        auto& avatar = ui::button(scene, "UserProfilePlayer" + std::to_string(p) + "ButtonClick", *column, mid,
                                  {0, -270}, {96, 96}, "", [ct, p] {
                                      // p is captured by value, so each button keeps its own
                                      // player number after the loop has moved on.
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
        // `out` is the address of a pointer field in CanvasTexts, which lets the loop below create
        // each value text and store it in the right field.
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
        // Six rows, 30 apart, run from 70 down to -80, which leaves the error line at -118 clear
        // below them. A further row would land at -110, on top of that line.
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
            // Both buttons take the same corner of the one shared card, so CanvasTexts gets each
            // object separately and can switch them one by one.
            auto& lb = ui::button(scene, "LeaderboardButtonP" + std::to_string(p), card, {1, 0}, {-70, 60}, {64, 64},
                                  "", [lp = b.LeaderboardPanel] { if (lp) lp->set_active(true); },
                                  "Graphics/UI/button_trophy");
            (p == 1 ? ct->LeaderboardButtonP1 : ct->LeaderboardButtonP2) = &lb.game_object();
        }
    }

    // --- instructions: the rules as a page of headed paragraphs in a scrolling view
    {
        GameObject& panel = *b.InstructionPanel;
        constexpr Vec2 card_size{1040, 640};
        GameObject& card = resize_card(panel, card_size);
        rebind_close(panel, "OnInstructionButtonCloseClick", [ct] { ct->OnInstructionButtonCloseClick(); });
        auto& view = scene.create_object("InstructionScroll", &card);
        constexpr float side = 44, bottom = 96;
        // The top inset is the title band of the resized card plus 12: 640 * 116 / 560 + 12, about
        // 144.6. With 96 kept free at the bottom for the close button, the view is about 399 high
        // and 952 wide.
        view.add_component<engine::RectTransform>().stretch(side, bottom, side, card_size.y * 116.0f / 560.0f + 12);
        auto& scroll = view.add_component<engine::UiScrollRect>();
        auto& contents = scene.create_object("Contents", &view);
        auto& rt = contents.add_component<engine::RectTransform>();
        rt.anchor_min = {0, 1};
        rt.anchor_max = {1, 1};
        // Anchored to the view's top edge and full width, the contents hang down a fixed 1015
        // units. This height does not follow the text, so it has to be raised when the rules
        // outgrow it.
        rt.offset_min = {0, -1015};
        rt.offset_max = {0, -0.000061035f};
        scroll.content = &contents;
        // Text width: the view less a margin on the left and room for the scroll bar.
        build_rules_page(scene, contents, padlark_rules_text, card_size.x - 2 * side - 30);
        ct->Contents = &contents;
    }

    // --- leaderboard card: its lists come with online play; until then it says so
    ui::text(scene, "LeaderboardText", ui::card_of(*b.LeaderboardPanel), mid, {0, 30}, {540, 180},
             "The leaderboard is not here yet: the wins of every player, and of your friends, come with "
             "online play.",
             22, ui::ink);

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
