/*
 * Loads small TOML files into Settings and checks which source wins when several give the same
 * key, and what a failed load leaves behind. Sources are applied in the order of the calls, each
 * replacing only the keys it names. load_file answers with an empty string on success and an error
 * text otherwise.
 */
#include "platform/engine/settings.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using engine::Settings;
using engine_test::TempDir;

TEST(Settings, TheOverrideFileAndThenTheEnvironmentWinOverTheDefaults) {
    TempDir dir;
    std::ofstream(dir / "base.toml") << "[app]\napiKey = \"base-key\"\npingAddress = \"127.0.0.1:1\"\n"
                                        "aboutPage = \"https://base/about\"\n[rooms]\nport = 9000\n";
    std::ofstream(dir / "override.toml") << "[app]\npingAddress = \"10.0.0.5:2\"\n";
    ::setenv("PADLARK_APP_ABOUTPAGE", "https://env/about", 1);

    Settings settings;
    ASSERT_EQ(settings.load_file((dir / "base.toml").string()), "");
    ASSERT_EQ(settings.load_file((dir / "override.toml").string()), "");
    // The variable's name is the section and key in capitals, yet it reaches the mixed-case
    // app.aboutPage. It has to be read before the variable is removed again below.
    settings.apply_environment();
    ::unsetenv("PADLARK_APP_ABOUTPAGE");

    EXPECT_EQ(settings.get_text("app.apiKey"), "base-key");           // untouched by the override
    EXPECT_EQ(settings.get_text("app.pingAddress"), "10.0.0.5:2");    // the file given later wins
    EXPECT_EQ(settings.get_text("app.aboutPage"), "https://env/about");  // the environment wins over both
    EXPECT_EQ(settings.get_int("rooms.port", 0), 9000);
    EXPECT_EQ(settings.get_int("app.apiKey", -1), -1);                // not a number: the fallback

    // The shipped file carries development keys of the documented form.
    Settings shipped;
    ASSERT_EQ(shipped.load_file(PADLARK_SOURCE_DIR "/config/padlark.toml"), "");
    for (const char* key : {"app.apiKey", "app.secretKey"}) {
        const std::string value = shipped.get_text(key);
        EXPECT_EQ(value.size(), 64u) << key;
        EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    }
}

TEST(Settings, ABadFileGivesAnErrorNamingTheFileAndLineAndKeepsEarlierValues) {
    TempDir dir;
    const std::string bad = (dir / "bad.toml").string();
    // The second line is valid and only the third lacks a value. The earlier "kept" must still
    // survive, so a file that fails part way may apply none of its keys.
    std::ofstream(bad) << "[app]\napiKey = \"fine\"\naboutPage = \n";
    Settings settings;
    settings.set("app.apiKey", "kept");
    const std::string error = settings.load_file(bad);
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_EQ(settings.get_text("app.apiKey"), "kept");

    EXPECT_NE(settings.load_file((dir / "missing.toml").string()), "");
}

}  // namespace
