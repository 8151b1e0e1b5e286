/*
 * Checks which addresses open_web_page accepts and how it hands them to the opener program. An
 * environment variable puts a recording script in the place of the real opener. The script runs as
 * a process of its own, so a test waits for its record before comparing.
 */
#include "platform/engine/web_page.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using engine::open_web_page;
using engine_test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Points the opener at a script that writes its argument count and first
// argument to a file, then renames it into place so readers never see half.
class WebPageTest : public testing::Test {
protected:
    void SetUp() override {
        script_ = dir_ / "opener.sh";
        record_ = dir_ / "record";
        std::ofstream(script_) << "#!/bin/sh\n"
                               << "printf '%s\\n%s' \"$#\" \"$1\" > '" << record_.string() << ".tmp'\n"
                               << "mv '" << record_.string() << ".tmp' '" << record_.string() << "'\n";
        ::chmod(script_.c_str(), 0755);
        ::setenv("PADLARK_OPEN_URL_COMMAND", script_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("PADLARK_OPEN_URL_COMMAND"); }

    // Polls for up to 1000 times 5 ms, about five seconds. If no record appears the stream yields
    // nothing, and the empty result fails the caller's comparison.
    std::string wait_for_record() {
        for (int i = 0; i < 1000 && !fs::exists(record_); ++i) std::this_thread::sleep_for(5ms);
        std::ifstream in(record_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempDir dir_;
    fs::path script_;
    fs::path record_;
};

TEST_F(WebPageTest, AUrlWithShellMetacharactersReachesTheOpenerAsOneArgument) {
    const std::string marker = (dir_ / "pwned").string();
    // Each piece would create the marker file if a shell parsed it: the semicolon, the pipe, both
    // forms of command substitution and the redirection.
    const std::string url = "https://padlark.example/about?a=1&b=2;touch " + marker + "|cat $(touch " + marker +
                            ") `touch " + marker + "` 'q' \"r\" >" + marker;
    ASSERT_TRUE(open_web_page(url));
    EXPECT_EQ(wait_for_record(), "1\n" + url);
    EXPECT_FALSE(fs::exists(marker)) << "no shell ever interpreted the URL";
}

TEST_F(WebPageTest, OnlyHttpAndHttpsAddressesAreOpened) {
    // Besides foreign schemes, this covers an empty address, a missing host, a leading space or
    // dash, an embedded newline and no scheme at all.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://padlark.example/", "", "http://",
                            " https://padlark.example/", "-https://padlark.example/", "https://a\nb",
                            "padlark.example"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(open_web_page(url));
    }
    EXPECT_FALSE(fs::exists(record_)) << "a refused URL never starts the opener";

    // The scheme is matched without regard to case, and the address is passed on unchanged.
    ASSERT_TRUE(open_web_page("HTTP://padlark.example/community"));
    EXPECT_EQ(wait_for_record(), "1\nHTTP://padlark.example/community");
}

TEST_F(WebPageTest, AMissingOpenerIsReportedAsFailure) {
    ::setenv("PADLARK_OPEN_URL_COMMAND", (dir_ / "no-such-program").c_str(), 1);
    EXPECT_FALSE(open_web_page("https://padlark.example/about"));
}

}  // namespace
