/*
 * Checks how default_profile_dir picks its folder from XDG_DATA_HOME and HOME, swapping both
 * variables for each case and putting them back afterwards.
 */
#include "platform/engine/profile_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Null unsets the variable while "" sets it to empty, which are separate cases below. The old
    // value is copied because setenv may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty optional means the variable was unset, which differs from being set to "".
    std::optional<std::string> old_;
};

TEST(ProfilePaths, TheDataFolderFollowsXdgDataHomeAndFallsBackToHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/ann", "/data/xdg/padlark"},
        {nullptr, "/home/ann", "/home/ann/.local/share/padlark"},
        {"", "/home/ann", "/home/ann/.local/share/padlark"},
        {"relative/dir", "/home/ann", "/home/ann/.local/share/padlark"},  // relative paths are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(engine::default_profile_dir(), c.want);
    }
}

}  // namespace
