/*
 * Builds the menu in one pass. The components go onto one object first; each builder then makes
 * its panels, stores the widgets in the component fields that use them, and gives the buttons
 * callbacks into the components. A panel that several components need is stored in all of them, so
 * they act on one shared object. Last come the links between components: a first player's sign-in
 * runs the menu's start-up, and a second player's sign-in asks for lives and hands the result back
 * to the login.
 */
#include "scenes/playing_mode_scene.h"

#include "accounts/change_password.h"
#include "accounts/fb_holder.h"
#include "accounts/forgotpass.h"
#include "accounts/login.h"
#include "accounts/signup.h"
#include "lives/timer_for_lives.h"
#include "menu/busy_indicator.h"
#include "menu/menu_disp_porting.h"
#include "menu/play_mode_selection.h"
#include "menu/rules_toggle_click.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/in_game_panels.h"
#include "scenes/ui_kit.h"

using engine::GameObject;
using engine::Vec2;

namespace {

// Anchor at the parent's centre. Offsets are measured from the anchor with y upwards, so {0, 120}
// lies above {0, 45}, and anything anchored to a top edge needs a negative y.
const Vec2 mid{0.5f, 0.5f};
const engine::Color message_red{0.75f, 0.11f, 0.09f, 1};
const engine::Color soft_ink{0.25f, 0.33f, 0.33f, 1};

// Every component of the menu, on "Main Camera".
struct Menu {
    // Borrowed pointers, null until build_playing_mode_scene fills them. The Menu is a local of
    // that function and is gone once the scene is built, so a button's callback must capture the
    // component pointer it needs, never the Menu itself.
    engine::Scene* scene = nullptr;
    GameObject* canvas = nullptr;
    PlayModeSelection* pms = nullptr;
    Login* login = nullptr;
    Signup* signup = nullptr;
    Forgotpass* forgot = nullptr;
    ChangePassword* change = nullptr;
    RulesToggleClick* rules = nullptr;
    TimerForLives* lives = nullptr;
    fbHolder* fb = nullptr;
    MenuDispPorting* porting = nullptr;
};

// A card's body area: below its title band, above the bottom edge.
float band_of(Vec2 card) { return card.y * 116.0f / 560.0f; }

// A dark rounded plate that keeps text readable over the pond.
engine::UiImage& plate(engine::Scene& scene, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 centre,
                       Vec2 size) {
    auto& p = ui::image(scene, name, parent, anchor, centre, size, "Graphics/UI/nameplate_dim");
    // The picture has to fill the whole size asked for. With its own proportions kept, a long, low
    // plate could end short of the text it should back.
    p.preserve_aspect = false;
    return p;
}

// A small message line (errors red, successes green: the components colour it).
engine::UiText& message(engine::Scene& scene, const std::string& name, GameObject& card, float y, float width) {
    // Room for two lines: the longest messages wrap on narrow screens.
    auto& t = ui::text(scene, name, card, mid, {0, y}, {width, 54}, "", 20, message_red, true);
    return t;
}

// A round icon button with a caption under it, in the top-right row of the home screen.
engine::UiButton& icon_button(Menu& m, GameObject& row, const std::string& name, float x, const std::string& sprite,
                              const std::string& caption, std::function<void()> call) {
    // The button and its caption are stacked around the row's middle: the button covers 18 ± 36,
    // so it ends at -18, and the caption plate covers -38 ± 16, so it starts at -22. That leaves a
    // gap of 4.
    auto& b = ui::button(*m.scene, name, row, {0.5f, 0.5f}, {x, 18}, {72, 72}, "", std::move(call), sprite);
    b.game_object().get_component<engine::UiImage>()->preserve_aspect = true;
    // The plate is made before the caption so that the text is drawn over it.
    plate(*m.scene, name + "CaptionPlate", row, {0.5f, 0.5f}, {x, -38}, {118, 32});
    ui::text(*m.scene, name + "Caption", row, {0.5f, 0.5f}, {x, -38}, {108, 28}, caption, 18, engine::Color::white(),
             true);
    return b;
}

// A button that reads as a link: its label only, in teal.
engine::UiButton& link_button(engine::Scene& scene, const std::string& name, GameObject& card, Vec2 centre,
                              const std::string& label, std::function<void()> call) {
    auto& b = ui::button(scene, name, card, mid, centre, {320, 48}, label, std::move(call), "");
    // Alpha 0 hides the button's picture but leaves the image component in place. The label is a
    // child with a colour of its own, so it stays visible.
    b.game_object().get_component<engine::UiImage>()->color = {1, 1, 1, 0};
    // Relies on ui::button naming its label child after the button plus "Label". The result is
    // used without a test, so a change to that naming must be followed here and in build_home.
    auto* text = b.game_object().find_child(name + "Label")->get_component<engine::UiText>();
    text->color = {0.12f, 0.45f, 0.44f, 1};
    text->font_size = 21;
    return b;
}

// A back button in a card's top-left corner, on the title band.
void back_button(Menu& m, GameObject& card, Vec2 card_size, const std::string& name, std::function<void()> call) {
    // A card 410 high has a band of 410 * 116 / 560, about 85, so the button's centre lies about
    // 42 below the top edge and its 58 units keep about 13 clear above and below. card_size must
    // be the size given to ui::modal, or the button slips off the band.
    const float band = band_of(card_size);
    auto& b = ui::button(*m.scene, name, card, {0, 1}, {48, -band / 2}, {58, 58}, "", std::move(call),
                         "Graphics/UI/button_back");
    b.game_object().get_component<engine::UiImage>()->preserve_aspect = true;
}

void build_background(Menu& m) {
    engine::Scene& s = *m.scene;
    GameObject& c = *m.canvas;
    auto& pond = ui::image(s, "MenuBackground", c, mid, {0, 0}, {1280, 720}, "Graphics/Backgrounds/water");
    pond.preserve_aspect = false;
    // Ties the pond to the canvas edges, so it also fills screens of another shape than 1280 by
    // 720. With preserve_aspect off the picture follows, at the price of some distortion.
    pond.game_object().get_component<engine::RectTransform>()->stretch();
    struct Corner {
        const char* name;
        Vec2 anchor;
        Vec2 centre;
    };
    // Each tile is 240 wide and centred 120 from both edges of its corner, so it lies flush there
    // at any canvas size. The short name completes both the object name and the sprite path: "tl"
    // gives MenuGrass_tl and grass_corner_tl.
    for (const Corner& k : {Corner{"tl", {0, 1}, {120, -120}}, Corner{"tr", {1, 1}, {-120, -120}},
                            Corner{"bl", {0, 0}, {120, 120}}, Corner{"br", {1, 0}, {-120, 120}}})
        ui::image(s, std::string("MenuGrass_") + k.name, c, k.anchor, k.centre, {240, 240},
                  std::string("Graphics/Backgrounds/grass_corner_") + k.name);
    // A few pads with frogs drifting on the pond.
    struct Pad {
        Vec2 anchor, centre;
        float size;
        // Null leaves the pad empty.
        const char* frog;
    };
    // The pads hang from the middle of the left or right edge, so on a wider screen they move out
    // with the sides and away from the centred buttons. A pad of 150 carries a frog of 135, raised
    // by 12 from the pad's centre.
    for (const Pad& p : {Pad{{0, 0.5f}, {150, -40}, 150, "Graphics/Frogs/orange_rest_downright"},
                         Pad{{1, 0.5f}, {-150, -40}, 150, "Graphics/Frogs/green_rest_downleft"},
                         Pad{{0, 0.5f}, {250, -250}, 90, nullptr}, Pad{{1, 0.5f}, {-260, 190}, 80, nullptr}}) {
        ui::image(s, "MenuPad", c, p.anchor, p.centre, {p.size, p.size}, "Graphics/lillypad");
        if (p.frog) ui::image(s, "MenuFrog", c, p.anchor, p.centre + Vec2{0, 12}, {p.size * 0.9f, p.size * 0.9f}, p.frog);
    }
    ui::image(s, "MenuLotus", c, {0, 0.5f}, {300, 170}, {90, 90}, "Graphics/Backgrounds/lotus");
}

// y is measured from the parent's top edge and is not scaled, while sizes, side offsets and the
// font are. The logos therefore meet the plate at any scale: at 1 a logo's inner edge is at 330 -
// 60 = 270, half the plate's 540, and at 1.3 both come to 351.
void build_title(Menu& m, GameObject& parent, float y, float scale) {
    engine::Scene& s = *m.scene;
    plate(s, "TitlePlate", parent, {0.5f, 1}, {0, y}, Vec2{540, 130} * scale);
    ui::text(s, "Title", parent, {0.5f, 1}, {0, y}, Vec2{440, 110} * scale, "Padlark", 76 * scale,
             engine::Color::white(), true);
    ui::image(s, "MenuLogoOrange", parent, {0.5f, 1}, {-330 * scale, y}, Vec2{120, 120} * scale,
              "Graphics/UI/logo_orange");
    ui::image(s, "MenuLogoGreen", parent, {0.5f, 1}, {330 * scale, y}, Vec2{120, 120} * scale,
              "Graphics/UI/logo_green");
}

GameObject& full_screen(Menu& m, const std::string& name) {
    auto& o = m.scene->create_object(name, m.canvas);
    // Stretching makes the panel as large as the canvas, so children anchored to its edges are in
    // effect anchored to the edges of the screen.
    o.add_component<engine::RectTransform>().stretch();
    return o;
}

void build_home(Menu& m) {
    engine::Scene& s = *m.scene;
    PlayModeSelection* pms = m.pms;
    Login* login = m.login;
    GameObject& home = full_screen(m, "ModeSelectionPanel");
    // Both components hold this same object, so when one hides the home screen it is hidden for
    // the other too.
    pms->modeSelectionPanel = login->ModeSelectionPanel = &home;
    build_title(m, home, -110, 1);

    // Who is signed in, with the lives record still loading beside it.
    plate(s, "PlayerPlate", home, {0.5f, 1}, {0, -215}, {460, 54});
    login->signedInAs = &ui::text(s, "signedInAs", home, {0.5f, 1}, {0, -215}, {400, 40}, "", 22,
                                  engine::Color::white(), true);
    // The spinner spans 183 to 217 from the centre, inside the plate's half width of 230. Its
    // object, not its image, goes to loading2, so that picture and animation can be switched
    // together.
    auto& spin2 = ui::image(s, "loading2", home, {0.5f, 1}, {200, -215}, {34, 34}, "Graphics/UI/busy_spinner_0");
    spin2.game_object().add_component<BusyIndicator>().image = &spin2;
    pms->loading2 = &spin2.game_object();

    struct Mode {
        const char* name;
        const char* label;
        Vec2 at;
        std::function<void()> call;
    };
    // The grid leaves 30 between columns (centres at ±215, buttons 400 wide) and 15 between rows
    // (115 apart, 100 high). Each callback holds its own copy of pms, so nothing in it refers to
    // this array, which is gone when the function returns.
    const Mode modes[] = {
        {"OnPAPSDButtonClick", "Two players, one device", {-215, 20}, [pms] { pms->OnPAPSDButtonClick(); }},
        {"OnPA_AI_SDButtonClick", "Play the computer", {215, 20}, [pms] { pms->OnPA_AI_SDButtonClick(); }},
        {"OnPAPDDButtonClick", "Play online", {-215, -95}, [pms] { pms->OnPAPDDButtonClick(); }},
        {"OnTournamentButtonClick", "Tournaments", {215, -95}, [pms] { pms->OnTournamentButtonClick(); }}};
    for (const Mode& md : modes) {
        auto& b = ui::button(s, md.name, home, mid, md.at, {400, 100}, md.label, md.call);
        b.game_object().find_child(std::string(md.name) + "Label")->get_component<engine::UiText>()->font_size = 26;
    }

    // The row of small buttons along the bottom.
    auto& row = ui::object(s, "HomeButtons", home, {0.5f, 0}, {0, 80}, {640, 130});
    // The icons stand 128 apart and their caption plates are 118 wide, which leaves 10 between
    // captions. The outermost plate ends at 256 + 59 = 315, just inside the row's half width of
    // 320, so a sixth button needs a wider row.
    auto& sound = icon_button(m, row, "onSoundToggleClick", 256, "Graphics/UI/button_music_on", "Music",
                              [pms] { pms->onSoundToggleClick(); });
    // The button is built with the "on" picture. pms gets the image and both sprite paths, which
    // is all it needs to swap them; the auto-save button below is wired in the same way.
    pms->SoundButton = sound.game_object().get_component<engine::UiImage>();
    pms->SoundOnImg = "Graphics/UI/button_music_on";
    pms->SoundOffImg = "Graphics/UI/button_music_off";
    auto& save = icon_button(m, row, "AutoSaveClick", 128, "Graphics/UI/button_save", "Auto-save",
                             [pms] { pms->AutoSaveClick(); });
    pms->autoSaveImage = save.game_object().get_component<engine::UiImage>();
    pms->onImage = "Graphics/UI/button_save";
    pms->offImage = "Graphics/UI/button_save_off";
    icon_button(m, row, "InstructionsButtonClick", 0, "Graphics/UI/button_info", "Rules",
                [pms] { pms->InstructionsButtonClick(); });
    ChangePassword* change = m.change;
    icon_button(m, row, "OnChangePasswordClick", -128, "Graphics/UI/button_key", "Password",
                [change] { change->OnChangePasswordClick(); });
    icon_button(m, row, "LogOutClick", -256, "Graphics/UI/button_logout", "Log out", [login] { login->LogOutClick(); });
}

void build_loading(Menu& m) {
    // The card's title band says it; the spinner turns in its body.
    auto& panel = ui::modal(*m.scene, "Loading", *m.canvas, "Please wait", {320, 280});
    auto& card = ui::card_of(panel);
    // The title band takes 280 * 116 / 560 = 58 off the top of the card, so the middle of the body
    // lies 29 below the middle of the card. The offset of -28 puts the spinner there.
    auto& spin = ui::image(*m.scene, "LoadingSpinner", card, mid, {0, -28}, {130, 130}, "Graphics/UI/busy_spinner_0");
    spin.game_object().add_component<BusyIndicator>().image = &spin;
    // One card serves five components and nothing here counts who is using it: the first component
    // to hide it hides it for the others as well.
    m.login->Loading = m.signup->Loading = m.forgot->loading = m.change->Loading = m.pms->loading = &panel;
}

void build_login_panel(Menu& m) {
    engine::Scene& s = *m.scene;
    Login* login = m.login;
    const Vec2 size{640, 560};
    auto& panel = ui::modal(s, "LoginPanel", *m.canvas, "Sign in", size);
    auto& card = ui::card_of(panel);
    login->LoginPanel = &panel;
    login->usernameIF = &ui::input(s, "usernameIF", card, mid, {0, 120}, {480, 62}, "User name");
    login->passwordIF = &ui::input(s, "passwordIF", card, mid, {0, 45}, {480, 62}, "Password", true);
    // The empty callback means that a tick does nothing by itself; the state waits in the toggle
    // until Login reads it. The toggle ends at x = -95 + 145 = 50, exactly where the social button
    // begins (150 - 100), so neither can grow wider.
    login->RemembermeToggle = &ui::toggle(s, "RemembermeToggle", card, mid, {-95, -15}, {290, 40}, "Stay signed in", {});
    login->popUpText = &message(s, "popUpText", card, -58, 580);
    ui::button(s, "OnLoginButtonClick", card, mid, {-125, -120}, {230, 70}, "Sign in", [login] { login->OnLoginButtonClick(); });
    ui::button(s, "OnSignupButtonClick", card, mid, {125, -120}, {230, 70}, "New account",
               [login] { login->OnSignupButtonClick(); });
    link_button(s, "OnForgotPasswordButtonClick", card, {0, -200}, "Forgot your password?",
                [login] { login->OnForgotPasswordButtonClick(); });
    auto* fb = m.fb;
    auto& social = ui::button(s, "OnFbButtonClickPlayer1", card, mid, {150, -15}, {200, 48}, "Social sign-in",
                              [fb] { fb->OnFbButtonClickPlayer1(); });
    // build_same_device_panels has already run, so player 2's button is first in this list and
    // player 1's second. An index into it is not a player number.
    fb->socialButtons.push_back(&social.game_object());
}

void build_signup_panel(Menu& m) {
    engine::Scene& s = *m.scene;
    Signup* signup = m.signup;
    const Vec2 size{640, 580};
    auto& panel = ui::modal(s, "SignUpPanel", *m.canvas, "New account", size);
    auto& card = ui::card_of(panel);
    signup->signupPanel = m.login->SignUpPanel = &panel;
    // The object names of these two fields start with "Signup" because the sign-in card already
    // has a usernameIF and a passwordIF, and a search by name could find the wrong one.
    signup->usernameIF = &ui::input(s, "SignupUsernameIF", card, mid, {0, 130}, {480, 62}, "User name");
    signup->passwordIF = &ui::input(s, "SignupPasswordIF", card, mid, {0, 55}, {480, 62}, "Password", true);
    signup->emailIf = &ui::input(s, "emailIf", card, mid, {0, -20}, {480, 62}, "E-mail address");
    signup->popUpSUText = &message(s, "popUpSUText", card, -80, 580);
    ui::button(s, "OnSignUpButtonClick", card, mid, {0, -170}, {280, 72}, "Create account",
               [signup] { signup->OnSignUpButtonClick(); });
    back_button(m, card, size, "SignupBackButton", [signup] { signup->OnBackButtonClick(); });
}

void build_forgot_panel(Menu& m) {
    engine::Scene& s = *m.scene;
    Forgotpass* f = m.forgot;
    const Vec2 size{640, 500};
    auto& panel = ui::modal(s, "forgotPassPanel", *m.canvas, "Forgot your password?", size);
    auto& card = ui::card_of(panel);
    f->forgot_passPanel = m.login->forgotPassPanel = &panel;
    ui::text(s, "ForgotText", card, mid, {0, 100}, {560, 80},
             "Type your user name. We will e-mail you a link to choose a new password.", 21, ui::ink);
    // In spite of its name, EmailIF takes a user name, as its prompt and the text above it say.
    // Code that reads it must not expect an e-mail address.
    f->EmailIF = &ui::input(s, "EmailIF", card, mid, {0, 15}, {480, 62}, "User name");
    f->popUpFptext = &message(s, "popUpFptext", card, -45, 580);
    ui::button(s, "OnSendPasswordButton", card, mid, {0, -130}, {260, 72}, "Send link", [f] { f->OnSendPasswordButton(); });
    back_button(m, card, size, "FPbackBtn", [f] { f->OnBackClick(); });
}

void build_change_password_panel(Menu& m) {
    engine::Scene& s = *m.scene;
    ChangePassword* c = m.change;
    const Vec2 size{640, 580};
    auto& panel = ui::modal(s, "ChangePasswordPanel", *m.canvas, "Change password", size);
    auto& card = ui::card_of(panel);
    c->ChangePasswordPanel = &panel;
    // The three fields are 62 high and 75 apart. The last one ends at -51 and the message box
    // starts at -53, so another row needs a taller card and new offsets below it.
    c->oldpassword = &ui::input(s, "oldpassword", card, mid, {0, 130}, {480, 62}, "Current password", true);
    c->newpassword = &ui::input(s, "newpassword", card, mid, {0, 55}, {480, 62}, "New password", true);
    c->confirmpassword = &ui::input(s, "confirmpassword", card, mid, {0, -20}, {480, 62}, "New password again", true);
    c->popUpCpText = &message(s, "popUpCpText", card, -80, 580);
    ui::button(s, "OnSubmitButtonClick", card, mid, {-125, -165}, {230, 70}, "Change", [c] { c->OnSubmitButtonClick(); });
    // The way out of this card, which has no back button on its title band.
    ui::button(s, "OnCancelClick", card, mid, {125, -165}, {230, 70}, "Cancel", [c] { c->OnCancelClick(); });
}

void build_same_device_panels(Menu& m) {
    engine::Scene& s = *m.scene;
    Login* login = m.login;
    PlayModeSelection* pms = m.pms;
    {
        const Vec2 size{680, 410};
        auto& panel = ui::modal(s, "PAPSD_Start_Panel", *m.canvas, "Two players, one device", size);
        auto& card = ui::card_of(panel);
        // Three components share this panel; Signup knows it as PAPSD_Panel.
        login->PAPSD_Start_Panel = pms->PAPSD_Start_Panel = m.signup->PAPSD_Panel = &panel;
        for (int p = 1; p <= 2; ++p) {
            // The first pass makes the upper row with the orange logo and fills usernameP1, the
            // second makes the lower row with the green logo and fills usernameP2. The digit in n
            // keeps the object names of the two rows apart.
            const float y = p == 1 ? 72.0f : 12.0f;
            const std::string n = std::to_string(p);
            ui::image(s, "P" + n + "Logo", card, mid, {-250, y}, {52, 52},
                      p == 1 ? "Graphics/UI/logo_orange" : "Graphics/UI/logo_green");
            ui::text(s, "Player" + n + "Label", card, mid, {-150, y}, {130, 40}, "Player " + n, 22, soft_ink, true);
            auto& name = ui::text(s, "usernameP" + n, card, mid, {100, y}, {360, 44}, "", 24, ui::ink, true);
            // The name box runs from -80 to 280 and the label before it ends at -85. Left
            // alignment keeps a short name beside its label instead of in the middle of the box.
            name.align = engine::UiText::Align::left;
            (p == 1 ? login->usernameP1 : login->usernameP2) = &name;
        }
        auto& in = ui::button(s, "OnLoginPannelOpenerButtonClick", card, mid, {-135, -75}, {250, 70}, "Sign in player 2",
                              [login] { login->OnLoginPannelOpenerButtonClick(); });
        auto& up = ui::button(s, "OnSignupPannelOpenerButtonClick", card, mid, {135, -75}, {250, 70}, "New account",
                              [login] { login->OnSignupPannelOpenerButtonClick(); });
        // This button covers -150 to 150 in the same row as the two above, which cover -260 to -10
        // and 10 to 260. They overlap, so it must not show together with them; Login holds all
        // three objects and can switch them.
        auto& go = ui::button(s, "OnContinueButtonClick", card, mid, {0, -75}, {300, 76}, "Start the game",
                              [login] { login->OnContinueButtonClick(); });
        login->LogInP2button = &in.game_object();
        login->SignUpP2button = &up.game_object();
        login->ContinueButton = &go.game_object();
        auto* fb = m.fb;
        auto& social = ui::button(s, "OnFbButtonClickPlayer2", card, mid, {0, -155}, {250, 50}, "Social sign-in",
                                  [fb] { fb->OnFbButtonClickPlayer2(); });
        fb->socialButtons.push_back(&social.game_object());
        // Four cards send their back button to this one handler: this card, player 2's sign-in,
        // "Play online" and "Invite a friend". The call does not say which card it came from, so
        // the handler has to tell from its own state.
        back_button(m, card, size, "PAPSDbackBtn", [pms] { pms->OnBackButtonClick(); });
    }
    {
        const Vec2 size{640, 540};
        auto& panel = ui::modal(s, "LogInPanel_player2", *m.canvas, "Player 2, sign in", size);
        auto& card = ui::card_of(panel);
        // Forgotpass knows two sign-in cards: this one as login_panelP2, and the first player's as
        // login_panel, which is set only after all the builders have run.
        login->LoginPanelP2 = pms->player2loginPanel = m.forgot->login_panelP2 = &panel;
        login->usernameIF_P2 = &ui::input(s, "usernameIF_P2", card, mid, {0, 110}, {480, 62}, "User name");
        login->passwordIF_P2 = &ui::input(s, "passwordIF_P2", card, mid, {0, 35}, {480, 62}, "Password", true);
        login->popUptextLogInP2 = &message(s, "popUptextLogInP2", card, -30, 580);
        ui::button(s, "OnLoginButtonP2Click", card, mid, {0, -110}, {260, 72}, "Sign in",
                   [login] { login->OnLoginButtonP2Click(); });
        // Calls the same handler as the link on the first sign-in card, with nothing to say which
        // player asked. Only the object name differs.
        link_button(s, "OnForgotPasswordButtonClickP2", card, {0, -190}, "Forgot your password?",
                    [login] { login->OnForgotPasswordButtonClick(); });
        back_button(m, card, size, "logInP2Bckbtn", [pms] { pms->OnBackButtonClick(); });
    }
    {
        auto& panel = ui::modal(s, "SaveLoadPanel", *m.canvas, "Continue your game?", {640, 360});
        auto& card = ui::card_of(panel);
        // pms holds the panel as well, but both answers go to Login.
        login->SaveLoadPanel = pms->SaveLoadPanel = &panel;
        ui::text(s, "SaveLoadText", card, mid, {0, 20}, {560, 80},
                 "Your last game was not finished. Carry on where you left it?", 24, ui::ink);
        // Anchored to the card's bottom edge: a button 70 high at 65 covers 30 to 100 above that
        // edge, whatever the card's height. The other cards with a bottom row use the same
        // figures.
        ui::button(s, "SaveLoadYes", card, {0.5f, 0}, {-130, 65}, {230, 70}, "Continue", [login] { login->SaveLoadYes(); });
        ui::button(s, "SaveLoadNo", card, {0.5f, 0}, {130, 65}, {230, 70}, "New game", [login] { login->SaveLoadNo(); });
    }
}

void build_play_panels(Menu& m) {
    engine::Scene& s = *m.scene;
    PlayModeSelection* pms = m.pms;
    {
        auto& panel = ui::modal(s, "NotePanel", *m.canvas, "Playing the computer", {640, 400});
        auto& card = ui::card_of(panel);
        pms->NotePanel = &panel;
        ui::text(s, "NoteText", card, mid, {0, 25}, {560, 130},
                 "The coin decides who holds orange. The computer thinks a moment before each of its moves. "
                 "Games against the computer cost no lives.",
                 22, ui::ink);
        ui::button(s, "OnNoteOkClick", card, {0.5f, 0}, {0, 65}, {220, 70}, "OK", [pms] { pms->OnNoteOkClick(); });
    }
    {
        const Vec2 size{640, 420};
        auto& panel = ui::modal(s, "SelectGamePrefpanel", *m.canvas, "Play online", size);
        auto& card = ui::card_of(panel);
        pms->SelectGamePrefpanel = &panel;
        ui::button(s, "RanPlybtn", card, mid, {0, 45}, {380, 78}, "Random opponent", [pms] { pms->OnRandomPlayClick(); });
        ui::button(s, "InvtfrndBtn", card, mid, {0, -60}, {380, 78}, "Invite a friend", [pms] { pms->OnInviteClick(); });
        back_button(m, card, size, "SelMatPrefbckbtn", [pms] { pms->OnBackButtonClick(); });
    }
    {
        const Vec2 size{640, 440};
        auto& panel = ui::modal(s, "InvitePlayerPanel", *m.canvas, "Invite a friend", size);
        auto& card = ui::card_of(panel);
        pms->InvitePlayerPanel = &panel;
        pms->InviteIF = &ui::input(s, "InviteIF", card, mid, {0, 60}, {480, 62}, "Your friend's user name");
        // The message box runs from 22 down to -32. It fits between the field, which ends at 29,
        // and the button, which starts at -59, even when the text takes two lines.
        pms->inviteText = &message(s, "inviteText", card, -5, 580);
        ui::button(s, "OnInviteButtonClick", card, mid, {0, -95}, {260, 72}, "Invite", [pms] { pms->OnInviteButtonClick(); });
        back_button(m, card, size, "invitPlybackbtn", [pms] { pms->OnBackButtonClick(); });
    }
    {
        auto& panel = ui::modal(s, "InviteNotificationPanel", *m.canvas, "A game invitation", {640, 360});
        auto& card = ui::card_of(panel);
        pms->InviteNotificationPanel = &panel;
        ui::text(s, "InviteNotificationText", card, mid, {0, 20}, {560, 80},
                 "A friend has invited you to an online game. Join now?", 24, ui::ink);
        ui::button(s, "OnInviteAcceptButtonClick", card, {0.5f, 0}, {-130, 65}, {230, 70}, "Join",
                   [pms] { pms->OnInviteAcceptButtonClick(); });
        ui::button(s, "OnInviteDeclineButtonClick", card, {0.5f, 0}, {130, 65}, {230, 70}, "Decline",
                   [pms] { pms->OnInviteDeclineButtonClick(); });
    }
    {
        auto& panel = ui::modal(s, "TournamentNotAvailablePanel", *m.canvas, "Tournaments", {640, 380});
        auto& card = ui::card_of(panel);
        pms->TournamentNotAvailablePanel = &panel;
        ui::text(s, "TournamentText", card, mid, {0, 30}, {560, 90},
                 "Tournament matches are not available on this device yet.", 24, ui::ink);
        ui::button(s, "OnSkillzInfoClick", card, {0.5f, 0}, {-130, 65}, {230, 70}, "About",
                   [pms] { pms->OnSkillzInfoClick(); });
        ui::button(s, "OnBackFromTournamentNotAvailablePanel", card, {0.5f, 0}, {130, 65}, {230, 70}, "Back",
                   [pms] { pms->OnBackFromTournamentNotAvailablePanel(); });
    }
}

// Over every other panel: the connection warning and the out-of-lives note.
void build_warning(Menu& m) {
    engine::Scene& s = *m.scene;
    PlayModeSelection* pms = m.pms;
    {
        auto& panel = ui::modal(s, "WarningPanel", *m.canvas, "Hmm...", {640, 360});
        auto& card = ui::card_of(panel);
        // Login and pms share the panel and its text, so the message written last is the one that
        // shows. Retry goes to pms even when Login put up the warning.
        pms->WarningPanel = m.login->warningPanel = &panel;
        pms->warningText = m.login->WarningText =
            &ui::text(s, "warningText", card, mid, {0, 20}, {560, 90}, "", 24, ui::ink, true);
        ui::button(s, "WarningPanRetryClick", card, {0.5f, 0}, {0, 65}, {230, 70}, "Retry",
                   [pms] { pms->WarningPanRetryClick(); });
    }
}

void build_instructions(Menu& m) {
    engine::Scene& s = *m.scene;
    PlayModeSelection* pms = m.pms;
    const Vec2 size{920, 640};
    auto& panel = ui::modal(s, "InstructionPanel", *m.canvas, "How to play", size);
    auto& card = ui::card_of(panel);
    pms->InstructionPanel = m.signup->InstructionPanel = &panel;
    auto& view = s.create_object("InstructionScroll", &card);
    // The margins keep the rules clear of their neighbours. At the bottom the Close button reaches
    // up to 55 + 33 = 88, so 100 is left free; at the top it is the title band, 640 * 116 / 560 or
    // about 133, plus 14. About 393 of the card's height remains for the view.
    view.add_component<engine::RectTransform>().stretch(40, 100, 40, band_of(size) + 14);
    auto& scroll = view.add_component<engine::UiScrollRect>();
    auto& contents = s.create_object("Contents", &view);
    auto& rt = contents.add_component<engine::RectTransform>();
    // The contents hang from the top edge of the view, as wide as the view and about 1015 high, so
    // roughly 620 of them can be scrolled. The height is fixed and not measured from the text:
    // longer rules or a larger font need a larger value here, or the end runs out of the contents.
    rt.anchor_min = {0, 1};
    rt.anchor_max = {1, 1};
    rt.offset_min = {0, -1015};
    rt.offset_max = {0, 6.394159e-05f};
    scroll.content = &contents;
    auto& rules = ui::text(s, "RulesText", contents, mid, {0, 0}, {10, 10}, gameplay::padlark_rules_text, 20, ui::ink);
    // Replaces the nominal 10 by 10 size above: the text now fills the contents with a margin of 8
    // on each side.
    rules.game_object().get_component<engine::RectTransform>()->stretch(8, 8, 8, 8);
    rules.align = engine::UiText::Align::left;
    pms->Contents = &contents;
    ui::button(s, "InstructionsCloseButtonClick", card, {1, 0}, {-150, 55}, {220, 66}, "Close",
               [pms] { pms->InstructionsCloseButtonClick(); });
    // Only at the first launches: the way to say no to the rules at start.
    auto& declined = ui::object(s, "togglebtn", card, {0, 0}, {220, 55}, {360, 50});
    RulesToggleClick* rules_toggle = m.rules;
    // The callback drops the new value. RulesToggleClick is given the toggle itself a few lines
    // below and can read the state from there.
    auto& t = ui::toggle(s, "RulesToggle", declined, mid, {0, 0}, {360, 44}, "Do not show at start",
                         [rules_toggle](bool) { rules_toggle->ToggleClick(); });
    // Starts switched off, and the toggle inside it goes with it. pms and RulesToggleClick both
    // hold the object, so either can bring it back.
    declined.set_active(false);
    pms->togglebtn = rules_toggle->togglebtn = &declined;
    rules_toggle->toggle = &t;
    rules_toggle->padlarkRulesPanel = &panel;
}

void build_splash(Menu& m) {
    GameObject& splash = full_screen(m, "SplashScreen");
    // The picture sits on the splash object itself, not on a child, so it is drawn behind the
    // title and the frogs, and switching off this one object removes them all.
    auto& water = splash.add_component<engine::UiImage>();
    water.sprite = "Graphics/Backgrounds/water";
    build_title(m, splash, -300, 1.3f);
    ui::image(*m.scene, "SplashFrogOrange", splash, mid, {-120, -120}, {200, 200}, "Graphics/Frogs/orange_cheer_right_0");
    ui::image(*m.scene, "SplashFrogGreen", splash, mid, {120, -120}, {200, 200}, "Graphics/Frogs/green_cheer_left_0");
    plate(*m.scene, "SplashTaglinePlate", splash, mid, {0, -270}, {540, 60});
    ui::text(*m.scene, "SplashTagline", splash, mid, {0, -270}, {500, 46}, "Frogs, lily pads and an island", 26,
             engine::Color::white(), true);
    m.pms->SplashScreen = &splash;
}

}  // namespace

void scenes::build_playing_mode_scene(engine::Scene& scene) {
    Menu m;
    m.scene = &scene;
    auto& canvas = scene.create_object("Canvas");
    canvas.set_tag("Canvas");
    canvas.add_component<engine::Canvas>();
    canvas.add_component<engine::RectTransform>().stretch();
    m.canvas = &canvas;

    auto& cam = scene.create_object("Main Camera");
    cam.set_tag("MainCamera");
    cam.add_component<engine::Camera>();
    auto& music = scene.create_object("menuSound", &cam).add_component<engine::AudioSource>();
    music.clip = "Sounds/menu_music";
    music.loop = true;
    // Order matters at start: the login decides which panel shows before the
    // menu's start-up runs, and the rules panel comes over both.
    m.login = &cam.add_component<Login>();
    m.signup = &cam.add_component<Signup>();
    m.forgot = &cam.add_component<Forgotpass>();
    m.change = &cam.add_component<ChangePassword>();
    m.lives = &cam.add_component<TimerForLives>();
    m.pms = &cam.add_component<PlayModeSelection>();
    m.rules = &cam.add_component<RulesToggleClick>();
    m.fb = &cam.add_component<fbHolder>();
    m.porting = &cam.add_component<MenuDispPorting>();
    m.pms->menuSound = &music;
    m.fb->login = m.login;
    m.fb->sdk = fbHolder::installed(scene.engine());

    // The builders write straight into the components, so they can run only now that all of these
    // exist. Their order is also the drawing order: what is built later lies on top, which puts
    // the splash over the dialogs and the loading card over the splash.
    build_background(m);
    build_home(m);
    build_same_device_panels(m);
    build_play_panels(m);
    build_login_panel(m);
    build_signup_panel(m);
    build_forgot_panel(m);
    build_change_password_panel(m);
    build_instructions(m);
    build_warning(m);
    build_splash(m);
    build_loading(m);
    // LoginPanel is null until build_login_panel has run, so these copies must stay below the
    // builders.
    m.forgot->login_panel = m.signup->LoginPanel = m.login->LoginPanel;
    m.porting->canvas = canvas.get_component<engine::Canvas>();

    // What a sign-in sets going.
    TimerForLives* lives = m.lives;
    PlayModeSelection* pms = m.pms;
    // Bundles the three lives calls of the first player in a fixed order, so that pms can make
    // them without knowing TimerForLives.
    auto lives_calls = [lives] {
        lives->OnLoginStartTimer();
        lives->TimerStatusCall();
        lives->LifesDocumentFetchCall();
    };
    m.pms->livesCalls = lives_calls;
    // The start-up makes the lives calls itself, so a login asks for them once.
    m.login->player1SignedIn = [pms] { pms->CustomOnStartFunction(); };
    // A second player's sign-in only asks for that player's lives and starts no timer.
    // TimerForLives reports back through player2LivesRead, set below, and control returns to Login
    // there.
    m.login->player2SignedIn = [lives] { lives->LifesDocumentFetchCallP2(); };
    Login* login = m.login;
    m.lives->player2LivesRead = [login] { login->Player2LivesRead(); };
    // Passes the new account's name on, so that Signup needs no pointer to TimerForLives.
    m.signup->OnSignUpSuccessfullSetTimer = [lives](const std::string& name) { lives->OnSignUpSuccessfullSetTimer(name); };
}
