// The password reset a player does with a real browser: the menu asks for the
// mail, the mailed link opens the backend's page in headless Chromium, the new
// password set there signs the player in, and a used or expired link says so.
#include <fstream>
#include <regex>

#include "tests/accounts/headless_browser.h"
#include "tests/accounts/menu_backend_fixture.h"

namespace fs = std::filesystem;

class ResetInABrowser : public MenuBackend {
protected:
    // Asks for a reset mail through the forgotten-password panel; returns the mailed link.
    std::string mailed_link(const std::string& name) {
        const std::size_t before = mail_count();
        click("OnForgotPasswordButtonClick");
        type("EmailIF", name);
        click("OnSendPasswordButton");
        EXPECT_TRUE(settle());
        EXPECT_EQ(text_of("popUpText"), "Email Sent");
        EXPECT_EQ(mail_count(), before + 1);
        std::string link;
        for (const auto& e : fs::directory_iterator(outbox())) {
            if (e.last_write_time() < newest_) continue;
            std::ifstream in(e.path());
            const std::string mail(std::istreambuf_iterator<char>(in), {});
            std::smatch m;
            if (std::regex_search(mail, m, std::regex("http://[^ \\r\\n]+/reset\\?token=[A-Za-z0-9_-]+"))) {
                newest_ = e.last_write_time();
                link = m.str();
            }
        }
        return link;
    }
    std::size_t mail_count() {
        if (!fs::exists(outbox())) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(outbox()), fs::directory_iterator()));
    }
    std::unique_ptr<HeadlessBrowser> browser() {
        auto b = std::make_unique<HeadlessBrowser>((dir / ("chromium-" + std::to_string(++browsers_))).string());
        return b;
    }
    fs::file_time_type newest_ = fs::file_time_type::min();
    int browsers_ = 0;
};

TEST_F(ResetInABrowser, TheMailedLinkSetsANewPasswordOnceAndThenSaysItIsUsed) {
    signed_in_as("Ann");
    click("LogOutClick");
    const std::string link = mailed_link("Ann");
    ASSERT_FALSE(link.empty());
    auto web = browser();
    if (!web->started()) GTEST_SKIP() << "Chromium cannot start here: " << web->why_not();

    web->open(link);
    EXPECT_NE(web->text_once_it_shows("Choose a new password").find("Choose a new password for Ann"), std::string::npos);
    // Two different passwords are refused on the page itself.
    web->evaluate("document.querySelector('input[name=password]').value='new-pass-1';"
                  "document.querySelector('input[name=confirm]').value='other';"
                  "document.querySelector('button[type=submit]').click(); true");
    EXPECT_NE(web->text_once_it_shows("do not match").find("The two passwords do not match."), std::string::npos);
    web->evaluate("document.querySelector('input[name=password]').value='new-pass-1';"
                  "document.querySelector('input[name=confirm]').value='new-pass-1';"
                  "document.querySelector('button[type=submit]').click(); true");
    EXPECT_NE(web->text_once_it_shows("Your new password is set").find("You can sign in with it in the game."),
              std::string::npos);

    // The game takes the new password and no longer the old one.
    log_in("Ann", "pw-Ann");
    EXPECT_EQ(text_of("popUpText"), "Please check entered Username/Password");
    log_in("Ann", "new-pass-1");
    EXPECT_EQ(pref("Player1"), "Ann");

    // The link served once.
    web->open(link);
    EXPECT_NE(web->text_once_it_shows("not valid").find("This link is not valid any more."), std::string::npos);
}

TEST_F(ResetInABrowser, AnExpiredLinkSaysSoAndChangesNothing) {
    server.reset();
    settings.set("backend.resetLinkSeconds", "1");
    start_backend();
    signed_in_as("Ann");
    click("LogOutClick");
    const std::string link = mailed_link("Ann");
    ASSERT_FALSE(link.empty());
    auto web = browser();
    if (!web->started()) GTEST_SKIP() << "Chromium cannot start here: " << web->why_not();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    web->open(link);
    EXPECT_NE(web->text_once_it_shows("not valid").find("This link is not valid any more."), std::string::npos);
    log_in("Ann", "pw-Ann");
    EXPECT_EQ(pref("Player1"), "Ann");
}
