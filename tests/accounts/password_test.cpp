// Password recovery and change through the menu's panels against a real
// backend on loopback, and the social sign-in seam with a stand-in SDK.
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "accounts/fb_holder.h"
#include "protocol/backend_protocol.h"
#include "tests/accounts/menu_backend_fixture.h"

namespace fs = std::filesystem;

class MenuPasswords : public MenuBackend {
protected:
    std::vector<std::string> mails() {
        std::vector<std::string> out;
        // No outbox directory counts as no mail, since iterating a missing one would throw.
        if (!fs::exists(outbox())) return out;
        for (const auto& e : fs::directory_iterator(outbox())) {
            std::ifstream in(e.path());
            // Files come in whatever order the directory yields, so a test that indexes the result
            // should first make sure there is just one.
            out.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        return out;
    }
};

TEST_F(MenuPasswords, RecoveryMailsALinkAndReturnsToTheLoginPanel) {
    signed_in_as("Ann");
    click("LogOutClick");
    click("OnForgotPasswordButtonClick");
    EXPECT_TRUE(shown("forgotPassPanel"));
    EXPECT_FALSE(shown("LoginPanel"));
    click("OnSendPasswordButton");
    EXPECT_EQ(text_of("popUpFptext"), "Please enter your Username");
    // An empty name is refused in the menu itself, so no request starts and no settle() is needed.
    EXPECT_FALSE(shown("Loading"));
    type("EmailIF", "Nobody");
    click("OnSendPasswordButton");
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("popUpFptext"), "User not found");
    EXPECT_EQ(field("EmailIF"), "");
    EXPECT_TRUE(mails().empty());

    type("EmailIF", "Ann");
    click("OnSendPasswordButton");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shown("forgotPassPanel"));
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_EQ(text_of("popUpText"), "Email Sent");
    EXPECT_EQ(colour_of("popUpText"), (engine::Color{0.08f, 0.50f, 0.22f, 1}));
    const auto sent = mails();
    // Stops the test here on a wrong count, because the checks below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("To: Ann@example.org"), std::string::npos);
    // The token pattern takes letters, digits, "_" and "-", which need no escaping in a query
    // string.
    EXPECT_TRUE(std::regex_search(sent[0], std::regex("http://[^ \\n]+/reset\\?token=[A-Za-z0-9_-]+")));
    EXPECT_EQ(sent[0].find("pw-Ann"), std::string::npos);  // a link, never a password

    // Back always leads to player 1's panel.
    click("OnForgotPasswordButtonClick");
    type("EmailIF", "Ann");
    click("FPbackBtn");
    EXPECT_TRUE(shown("LoginPanel"));
    EXPECT_EQ(field("EmailIF"), "");
}

TEST_F(MenuPasswords, RecoveryFromPlayerTwosPanelReturnsThereWithoutAMessage) {
    signed_in_as("Ann");
    click("OnPAPSDButtonClick");
    eng->run_frame(step_ticks);  // a player's next tap comes frames later
    click("OnSignupPannelOpenerButtonClick");
    sign_up("Bob", "pw-Bob", "bob@example.org");
    click("InstructionsCloseButtonClick");
    click("OnLoginPannelOpenerButtonClick");
    eng->run_frame(step_ticks);
    click("OnForgotPasswordButtonClickP2");
    EXPECT_TRUE(shown("forgotPassPanel"));
    EXPECT_FALSE(shown("LogInPanel_player2"));
    type("EmailIF", "Bob");
    click("OnSendPasswordButton");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown("LogInPanel_player2"));
    EXPECT_FALSE(shown("LoginPanel"));
    EXPECT_EQ(text_of("popUptextLogInP2"), "");
    // With no message on player 2's panel, the mail itself is the proof that the request went
    // through; it also shows that Bob's sign-up sent none.
    EXPECT_EQ(mails().size(), 1u);
}

TEST_F(MenuPasswords, ChangingThePasswordColoursEachMessageForWhatItSays) {
    signed_in_as("Ann");
    click("OnChangePasswordClick");
    EXPECT_TRUE(shown("ChangePasswordPanel"));
    const engine::Color red{0.75f, 0.11f, 0.09f, 1}, green{0.08f, 0.50f, 0.22f, 1};

    type("oldpassword", "pw-Ann");
    // One empty field of the three is enough for the refusal.
    type("newpassword", "");
    type("confirmpassword", "x");
    click("OnSubmitButtonClick");
    EXPECT_EQ(text_of("popUpCpText"), "Inputfields can not be empty");
    EXPECT_EQ(field("oldpassword"), "pw-Ann");  // the fields keep their text

    // A new password equal to the old one is refused without a call.
    type("newpassword", "pw-Ann");
    type("confirmpassword", "pw-Ann");
    click("OnSubmitButtonClick");
    EXPECT_FALSE(shown("Loading"));
    EXPECT_EQ(text_of("popUpCpText"), "New password and confirm password does not match");
    EXPECT_EQ(field("oldpassword"), "");

    // The refusal above cleared the old password, unlike the empty-field one, so it has to be
    // typed again.
    type("oldpassword", "pw-Ann");
    type("newpassword", "fresh-pw");
    type("confirmpassword", "fresh-pw");
    click("OnSubmitButtonClick");
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("popUpCpText"), "Password has been successfully changed");
    EXPECT_EQ(colour_of("popUpCpText"), green);
    EXPECT_EQ(field("newpassword"), "");

    // A later refusal reads red, not in the green of the success before it.
    type("oldpassword", "pw-Ann");
    // "pw-Ann" stopped being valid with the change above, and "other-pw" differs from it, so the
    // menu lets the request out and the refusal comes from the backend.
    type("newpassword", "other-pw");
    type("confirmpassword", "other-pw");
    click("OnSubmitButtonClick");
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("popUpCpText"), "Old Password does not match");
    EXPECT_EQ(colour_of("popUpCpText"), red);
    EXPECT_EQ(field("oldpassword"), "");

    click("OnCancelClick");
    EXPECT_FALSE(shown("ChangePasswordPanel"));
    EXPECT_EQ(text_of("popUpCpText"), "");
    click("LogOutClick");
    // The backend must now refuse the first password and take "fresh-pw", which also shows that
    // the refused change to "other-pw" altered nothing.
    log_in("Ann", "pw-Ann");
    EXPECT_EQ(text_of("popUpText"), "Please check entered Username/Password");
    log_in("Ann", "fresh-pw");
    EXPECT_EQ(pref("Player1"), "Ann");
}

namespace {

// A social network that logs its user in at once, with an access token its
// provider signed for the backend.
class InstantSocialNetwork final : public accounts::SocialNetworkSdk {
public:
    // The key must be the one the backend checks tokens with; the test below takes it from the
    // same settings.
    InstantSocialNetwork(std::string key, std::string id, std::string first_name)
        : key_(std::move(key)), id_(std::move(id)), first_name_(std::move(first_name)) {}
    bool is_initialized() const override { return initialized_; }
    // Finishes before returning and never calls the second callback; an empty `done` is allowed.
    void initialize(std::function<void()> done, std::function<void(bool)>) override {
        initialized_ = true;
        if (done) done();
    }
    bool is_logged_in() const override { return logged_in_; }
    void activate_app() override {}
    // Marks the user logged in before calling on_result, so a callback that asks is_logged_in()
    // gets true. The callback runs inside this call and must not be empty.
    void log_in_with_read_permissions(const std::vector<std::string>& permissions,
                                      std::function<void(const LoginResult&)> on_result) override {
        asked = permissions;
        logged_in_ = true;
        // The last claim lies 600 seconds ahead of now, far longer than the test runs.
        protocol::SocialClaims claims{id_, first_name_, std::time(nullptr) + 600};
        on_result({true, protocol::issue_social_access_token(claims, key_), id_});
    }
    // The permissions of the latest login request, replaced on each one.
    std::vector<std::string> asked;

private:
    std::string key_, id_, first_name_;
    bool initialized_ = false, logged_in_ = false;
};

}  // namespace

TEST_F(MenuPasswords, ASocialSignInMakesTheRecordsOnceAndMarksOnlyItsSlot) {
    auto sdk = std::make_shared<InstantSocialNetwork>(settings.get_text("server.socialProviderKey"), "1234", "Ann");
    // Has to be set before launch(), which makes the engine this hook installs the SDK into. The
    // lambda shares ownership, so the test can still read `asked` later.
    on_engine_made = [sdk](engine::Engine& e) { fbHolder::install(e, sdk); };
    launch();
    ASSERT_TRUE(shown("OnFbButtonClickPlayer1"));
    eng->prefs().set_int("FacebookClickPlayer2", 0);
    click("OnFbButtonClickPlayer1");
    EXPECT_EQ(sdk->asked, (std::vector<std::string>{"public_profile", "email", "user_friends"}));
    ASSERT_TRUE(pump([this] { return pref("Player1") == "Ann"; }));
    EXPECT_EQ(eng->prefs().get_int("FacebookClickPlayer1", 0), 1);
    EXPECT_EQ(pref("Facebookuserid1"), "1234");
    EXPECT_TRUE(shown("ModeSelectionPanel"));
    // -1 means no answer yet, 0 no record or an error, and a positive value is the number of
    // records.
    int found = -1;
    std::string lifes;
    // Looks until the record is there (its inserts follow the sign-in), for at most 5 s.
    auto look = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            found = -1;
            // The collection is the player's name followed by the social id: "Ann" and "1234" give
            // "Ann1234".
            backend::StorageService(*client).findDocuments(
                "player", "Ann1234", "name", "Ann", backend::make_callback([&](const backend::Response& r) {
                    found = static_cast<int>(r.documents.size());
                    // dump() gives the value's JSON text, so the number 20 compares as 20 without
                    // quotes, while a string would keep its quotes.
                    if (found > 0) lifes = nlohmann::json::parse(r.documents.front().json)["lifes"].dump();
                }, [&](const backend::BackendError&) { found = 0; }));
            // If no answer comes in time, found stays -1, which ends the loop and fails the check
            // after look().
            pump([&] { return found >= 0; });
        } while (found == 0 && std::chrono::steady_clock::now() < deadline);
    };
    look();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(lifes, "20");
    // Signing in again finds the record and makes no second one.
    click("LogOutClick");
    click("OnFbButtonClickPlayer1");
    ASSERT_TRUE(pump([this] { return pref("Player1") == "Ann"; }));
    // The condition is never true, so this runs for its whole limit and gives a second insert time
    // to land. look() stops at the first non-zero count and would not wait for a duplicate.
    pump([] { return false; }, 0.5);
    look();
    EXPECT_EQ(found, 1);
}
