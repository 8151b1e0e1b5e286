/*
 * Ties a directory's lifetime to an object, so paths taken from it are good only while that object
 * lives.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed with its contents.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "padlark-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so pattern holds the real name only once this
        // succeeds.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace engine_test
