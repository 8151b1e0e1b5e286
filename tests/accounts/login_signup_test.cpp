// Sign-up, sign-in of both local players, their failures and messages, the
// remembered login and Log out, all through the menu's panels against a real
// backend on loopback.
#include <nlohmann/json.hpp>

#include "accounts/account_backend.h"
#include "platform/backend/client.h"
#include "tests/accounts/menu_backend_fixture.h"

class MenuAccounts : public MenuBackend {
protected:
    // The records, once the sign-up's inserts (sent after its reply) have landed.
    std::vector<nlohmann::json> records_of(const std::string& collection, const std::string& key,
                                           const std::string& value) {
        std::vector<nlohmann::json> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do out = look_up(collection, key, value);
        while (out.empty() && std::chrono::steady_clock::now() < deadline);
        return out;
    }
    std::vector<nlohmann::json> look_up(const std::string& collection, const std::string& key,
                                        const std::string& value) {
        std::vector<nlohmann::json> out;
        bool done = false;
        EXPECT_TRUE(backend::StorageService(*client).findDocuments(
            "player", collection, key, value, backend::make_callback(
                                                  [&](const backend::Response& r) {
                                                      for (const auto& d : r.documents)
                                                          out.push_back(nlohmann::json::parse(d.json));
                                                      done = true;
                                                  },
                                                  [&](const backend::BackendError&) { done = true; })));
        pump([&] { return done; });
        return out;
    }
};

TEST_F(MenuAccounts, SignUpSignInAndASameDeviceGameWithPlayerTwo) {
    launch();
    // Nobody signed in: the login panel, not the menu.
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_FALSE(shown("ModeSelectionPanel"));
    EXPECT_FALSE(object("RemembermeToggle")->get_component<engine::UiToggle>()->is_on());

    click("OnSignupButtonClick");
    EXPECT_TRUE(shown("SignUpPanel"));
    EXPECT_FALSE(shown("LoginPanel"));
    sign_up("Ann", "pw-Ann", "ann@example.org");
    // The rules first, over the login panel with its green message; not signed in.
    EXPECT_TRUE(shown("InstructionPanel"));
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_FALSE(shown("SignUpPanel"));
    EXPECT_EQ(text_of("popUpText"), "Sign Up Successful");
    EXPECT_EQ(colour_of("popUpText"), (engine::Color{0.08f, 0.50f, 0.22f, 1}));
    EXPECT_EQ(pref("Player1"), "<absent>");
    EXPECT_EQ(field("SignupUsernameIF"), "");

    // The two records of a new password account, as created.
    const auto people = records_of("Ann", "name", "Ann");
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].dump(), R"({"frogbadges":0,"frogstars":0,"gamescompleted":0,"gameslost":0,"gameswon":0,"leastmoves":100,"lifes":10,"name":"Ann"})");
    const auto computer = records_of("Ann", "nameAI", "Ann");
    ASSERT_EQ(computer.size(), 1u);
    EXPECT_FALSE(computer[0].contains("lifes"));
    EXPECT_EQ(computer[0]["leastmoves"], 100);

    click("InstructionsCloseButtonClick");
    // Typed in another letter case, the name is stored as the backend spells it.
    log_in("aNN", "pw-Ann");
    EXPECT_EQ(pref("Player1"), "Ann");
    EXPECT_TRUE(shown("ModeSelectionPanel"));
    EXPECT_FALSE(shown("LoginPanel"));
    EXPECT_EQ(field("usernameIF"), "");
    EXPECT_EQ(text_of("signedInAs"), "Signed in as Ann");
    // Player 1's lives record arrives and the menu's indicators stop.
    EXPECT_TRUE(pump([] { return menu::PlayModeSelectionClassFields::isDataloaded.get(); }));
    EXPECT_EQ(eng->prefs().get_int("lifesleft", -1), 10);
    EXPECT_FALSE(shown("loading2"));

    // The same-device start panel asks for player 2.
    click("OnPAPSDButtonClick");
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    eng->run_frame(step_ticks);
    EXPECT_EQ(text_of("usernameP1"), "Ann");
    EXPECT_EQ(text_of("usernameP2"), "Player2 is not logged in");
    EXPECT_FALSE(shown("OnContinueButtonClick"));
    click("OnSignupPannelOpenerButtonClick");
    sign_up("Bob", "pw-Bob", "bob@example.org");
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));  // back where the sign-up started
    // While Bob reads the rules his records land (a player is never faster than that).
    ASSERT_EQ(records_of("Bob", "name", "Bob").size(), 1u);
    click("InstructionsCloseButtonClick");
    click("OnLoginPannelOpenerButtonClick");
    EXPECT_TRUE(shown("LogInPanel_player2"));
    eng->run_frame(step_ticks);
    EXPECT_EQ(pref("LastLoginPanelName"), "LogInPanel_player2");
    type("usernameIF_P2", "Bob");
    type("passwordIF_P2", "pw-Bob");
    click("OnLoginButtonP2Click");
    ASSERT_TRUE(settle());
    EXPECT_EQ(pref("Player2"), "Bob");
    EXPECT_EQ(eng->prefs().get_int("loadlastgame", 0), 1);
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    EXPECT_FALSE(shown("LogInPanel_player2"));
    EXPECT_TRUE(pump([&] { return eng->prefs().get_int("lifesleftp2", 0) == 10; }));
    eng->run_frame(step_ticks);
    EXPECT_EQ(text_of("usernameP2"), "Bob");
    EXPECT_FALSE(shown("OnLoginPannelOpenerButtonClick"));
    click("OnContinueButtonClick");
    eng->run_frames(2, step_ticks);
    ASSERT_EQ(eng->scene_name(), SceneNames::SameDevice);
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(text_of("player1name"), "Ann");
    EXPECT_EQ(text_of("player2name"), "Bob");
}

// Continue pressed the moment player 2 is in, before his lives have been read,
// waits for them: it neither takes the last player 2's count for his nor
// reads "none yet" as none left.
TEST_F(MenuAccounts, ContinueBeforePlayerTwosLivesAreReadWaitsForThem) {
    signed_in_as("Ann");
    click("OnPAPSDButtonClick");
    eng->run_frame(step_ticks);
    click("OnSignupPannelOpenerButtonClick");
    sign_up("Bob", "pw-Bob", "bob@example.org");
    ASSERT_TRUE(pump([&] { return records_of("Bob", "name", "Bob").size() == 1; }));
    click("InstructionsCloseButtonClick");
    eng->run_frame(step_ticks);
    click("OnLoginPannelOpenerButtonClick");
    eng->prefs().set_int("lifesleftp2", 0);  // the last player 2 had none left
    type("usernameIF_P2", "Bob");
    type("passwordIF_P2", "pw-Bob");
    click("OnLoginButtonP2Click");
    ASSERT_TRUE(pump([&] { return pref("Player2") == "Bob"; }));
    click("OnContinueButtonClick");
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_TRUE(pump([&] { return eng->scene_name() == SceneNames::SameDevice; }));
    EXPECT_EQ(eng->prefs().get_int("lifesleftp2", 0), 10);
}

TEST_F(MenuAccounts, EveryLoginFailureShowsItsMessageAndClearsItsFields) {
    signed_in_as("Ann");
    click("LogOutClick");
    struct Case {
        const char* name;
        const char* password;
        const char* message;
        const char* name_left;
        const char* password_left;
    };
    static const std::string nobody(accounts::NobodySignedIn);
    const Case cases[] = {
        {"Nobody", "pw", "User Not Found", "", ""},
        {"Ann", "wrong", "Please check entered Username/Password", "Ann", ""},
        // The "nobody signed in" value is no user name the backend takes.
        {nobody.c_str(), "pw", "The requested parameters are invalid", "", ""},
        {"", "", "Please fill the Username and Password", "", ""},
        {"Ann", "", "Please fill the Password", "Ann", ""},
        {"", "pw", "Please fill the Username", "", "pw"},
    };
    for (const Case& c : cases) {
        type("usernameIF", c.name);
        type("passwordIF", c.password);
        click("OnLoginButtonClick");
        ASSERT_TRUE(settle());
        EXPECT_EQ(text_of("popUpText"), c.message) << c.name;
        EXPECT_EQ(colour_of("popUpText"), (engine::Color{0.75f, 0.11f, 0.09f, 1}));
        EXPECT_EQ(field("usernameIF"), c.name_left) << c.name;
        EXPECT_EQ(field("passwordIF"), c.password_left) << c.name;
        EXPECT_EQ(pref("Player1"), "<absent>");
    }
    // A client whose key the backend does not know.
    eng->settings().set("app.secretKey", std::string(64, 'a'));
    log_in("Ann", "pw-Ann");
    EXPECT_EQ(text_of("popUpText"), "Client Is Not Authorized");
    EXPECT_EQ(field("usernameIF"), "");
}

TEST_F(MenuAccounts, PlayerTwoIsRefusedAsPlayerOneAndHisWrongPasswordClearsOnlyHisField) {
    signed_in_as("Ann");
    click("OnPAPSDButtonClick");
    click("OnLoginPannelOpenerButtonClick");
    type("usernameIF_P2", "aNN");
    type("passwordIF_P2", "pw-Ann");
    click("OnLoginButtonP2Click");
    EXPECT_FALSE(shown("Loading"));  // no call made
    EXPECT_EQ(text_of("popUptextLogInP2"), "You can not play with same user");
    EXPECT_EQ(field("usernameIF_P2"), "");
    EXPECT_EQ(field("passwordIF_P2"), "");

    // A name the backend folds to player 1's account (full-width letters) is refused on its answer.
    type("usernameIF_P2", "\xEF\xBC\xA1nn");
    type("passwordIF_P2", "pw-Ann");
    click("OnLoginButtonP2Click");
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("popUptextLogInP2"), "You can not play with same user");
    EXPECT_EQ(pref("Player2"), "<absent>");
    EXPECT_NE(eng->prefs().get_int("loadlastgame", 0), 1);

    type("usernameIF", "kept");  // player 1's field is not his
    type("usernameIF_P2", "Ann2");
    type("passwordIF_P2", "nope");
    click("OnLoginButtonP2Click");
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("popUptextLogInP2"), "User Not Found");
}

TEST_F(MenuAccounts, SignUpFailuresAndTheEmailPattern) {
    signed_in_as("Ann");
    click("LogOutClick");
    click("OnSignupButtonClick");
    struct Case {
        const char* email;
        bool accepted;
    };
    // The last part after a dot must have two or three word characters.
    const Case cases[] = {{"x@example.c", false}, {"x@example.comm", false}, {"x@example.co", true},
                          {"x@example.org", true}, {"x.y-z@mail.co.uk", true}, {"x@mail.example.org", false}, {"no-at-sign.org", false},
                          {"x@exa mple.org", false}, {"", false}};
    for (const Case& c : cases) {
        type("SignupUsernameIF", "Ann");  // taken: an accepted address gets as far as the backend
        type("SignupPasswordIF", "pw");
        type("emailIf", c.email);
        click("OnSignUpButtonClick");
        if (c.accepted) {
            EXPECT_TRUE(shown("Loading")) << c.email;
            ASSERT_TRUE(settle());
            EXPECT_EQ(text_of("popUpSUText"), "Username already Exists") << c.email;
            EXPECT_EQ(field("SignupUsernameIF"), "");
        } else {
            EXPECT_FALSE(shown("Loading")) << c.email;
            EXPECT_EQ(text_of("popUpSUText"), "Invalid Email") << c.email;
            EXPECT_EQ(field("emailIf"), "") << c.email;
        }
    }
    // A blank name or password with a good address sends nothing and says "Invalid Email".
    for (auto [name, password] : {std::pair{"", "pw"}, std::pair{"Cat", ""}}) {
        type("SignupUsernameIF", name);
        type("SignupPasswordIF", password);
        type("emailIf", "cat@example.org");
        click("OnSignUpButtonClick");
        EXPECT_FALSE(shown("Loading"));
        EXPECT_EQ(text_of("popUpSUText"), "Invalid Email");
    }
    sign_up("Cat", "pw-Cat", "ann@example.org");
    EXPECT_EQ(text_of("popUpSUText"), "Email already Exists");
    EXPECT_EQ(field("emailIf"), "");
    EXPECT_EQ(field("SignupUsernameIF"), "Cat");
    // The sentinel is refused by the backend as a user name.
    sign_up(std::string(accounts::NobodySignedIn), "pw", "nobody@example.org");
    EXPECT_EQ(text_of("popUpSUText"), "The requested parameters are invalid");
    click("SignupBackButton");
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_EQ(field("SignupUsernameIF"), "");
}

TEST_F(MenuAccounts, PlayerOneStaysSignedInAcrossRunsUntilLogOut) {
    signed_in_as("Ann");
    launch();
    EXPECT_TRUE(shown("ModeSelectionPanel"));
    EXPECT_FALSE(shown("LoginPanel"));
    EXPECT_TRUE(object("RemembermeToggle")->get_component<engine::UiToggle>()->is_on());
    EXPECT_TRUE(client->has_session("Ann"));
    eng->prefs().set_text("RegforPush", "true");
    click("LogOutClick");
    EXPECT_EQ(pref("Player1"), "<absent>");
    EXPECT_EQ(pref("RegforPush"), "<absent>");
    EXPECT_FALSE(client->has_session("Ann"));
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_FALSE(shown("ModeSelectionPanel"));
    launch();
    EXPECT_TRUE(shown("LoginPanel"));
    eng->run_frame(step_ticks);
    EXPECT_EQ(text_of("usernameP1"), "Player1 is not logged in");
}

TEST_F(MenuAccounts, AStoppedBackendShowsTheConnectionWarningAndRetryStartsAgain) {
    launch();
    EXPECT_TRUE(pump([this] { return shown("SplashScreen") == false; }));
    EXPECT_TRUE(pump([this] { return !shown("WarningPanel"); }, 1));
    server.reset();
    launch();
    ASSERT_TRUE(pump([this] { return shown("WarningPanel"); }));
    EXPECT_EQ(text_of("warningText"), "Please check your internet connection");
    // The backend is back (on a new port); Retry starts the menu again from the splash.
    start_backend();
    eng->settings().set("backend.address", settings.get_text("backend.address"));
    click("WarningPanRetryClick");
    EXPECT_EQ(menu::PlayModeSelectionClassFields::SplashScreenInt, 1);
    eng->run_frame(step_ticks);
    EXPECT_TRUE(shown("SplashScreen"));
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_TRUE(pump([this] { return !shown("SplashScreen"); }));
    pump([] { return false; }, 0.5);
    EXPECT_FALSE(shown("WarningPanel"));
}

TEST_F(MenuAccounts, ABackendThatNeverAnswersEndsTheWaitAfterThirtySeconds) {
    signed_in_as("Ann");
    click("LogOutClick");
    server.reset();
    type("usernameIF", "Ann");
    type("passwordIF", "pw-Ann");
    click("OnLoginButtonClick");
    EXPECT_TRUE(shown("Loading"));
    // The refused connection comes back without a code (one frame takes it in).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    eng->run_frame(step_ticks);
    EXPECT_TRUE(shown("Loading"));
    eng->run_for(29, step_ticks);
    EXPECT_TRUE(shown("Loading"));
    eng->run_for(1.5, step_ticks);
    EXPECT_FALSE(shown("Loading"));
    EXPECT_EQ(text_of("popUpText"), "Please check your internet connection");
}
