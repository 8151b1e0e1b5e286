#pragma once
// A locale that writes decimal commas, for tests that must show a text keeps its
// decimal point whatever the process locale. Uses an installed one when there is
// one, else compiles de_DE into a folder of its own with localedef (glibc finds
// it through LOCPATH). Empty when neither works; callers then skip and say so.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

inline std::string activate_decimal_comma_locale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) return name;
    }
    const auto dir = std::filesystem::temp_directory_path() / "padlark-test-locales";
    std::filesystem::create_directories(dir);
    const auto target = dir / "de_DE.UTF-8";
    if (!std::filesystem::exists(target / "LC_NUMERIC")) {
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(target / "LC_NUMERIC")) return {};
    }
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) return {};
    return "de_DE.UTF-8";
}

}  // namespace test_support
