/*
 * Keeps settings as one flat map from dotted keys to text, whatever type the TOML file gave them.
 * Files, set() and apply_environment() all write to this map and the latest write wins, so the
 * environment must be applied after the files it should override. The typed getters go through
 * find() and parse the text on each call.
 */
#include "platform/settings/settings.h"

#include <toml++/toml.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace settings {
namespace {

// Nested tables become dotted keys: address under [backend] is stored as "backend.address".
// Arrays, dates and times match no branch and are left out.
void flatten(const toml::table& table, const std::string& prefix, std::map<std::string, std::string, std::less<>>& out) {
    for (const auto& [k, node] : table) {
        const std::string key = prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
        if (const auto* sub = node.as_table()) {
            flatten(*sub, key, out);
        } else if (const auto* s = node.as_string()) {
            out[key] = s->get();
        } else if (const auto* i = node.as_integer()) {
            out[key] = std::to_string(i->get());
        } else if (const auto* f = node.as_floating_point()) {
            std::ostringstream os;
            os << f->get();
            out[key] = os.str();
        } else if (const auto* b = node.as_boolean()) {
            out[key] = b->get() ? "true" : "false";
        }
    }
}

}  // namespace

// Dots and dashes both become underscores, so "a.b" and "a-b" share the variable PADLARK_A_B.
std::string settings_env_name(std::string_view key) {
    std::string name = "PADLARK_";
    for (char c : key) {
        name += (c == '.' || c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string Settings::load_file(const std::string& path) {
    try {
        const toml::table table = toml::parse_file(path);
        // Reached only when the whole file has parsed, so a syntax error leaves the held values as
        // they were. Keys the file does not mention also stay.
        flatten(table, "", values_);
    } catch (const toml::parse_error& e) {
        std::ostringstream os;
        os << "settings file " << path << ": " << e.description();
        if (e.source().begin) os << " (line " << e.source().begin.line << ")";
        return os.str();
    }
    return {};
}

void Settings::apply_environment() {
    for (auto& [key, value] : values_) {
        // A variable that is set but empty still counts and replaces the value with an empty text.
        if (const char* env = std::getenv(settings_env_name(key).c_str())) value = env;
    }
}

void Settings::set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

// A held value comes first; the environment is asked only for keys that no file or call has
// supplied.
std::optional<std::string> Settings::find(std::string_view key) const {
    const auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    if (const char* env = std::getenv(settings_env_name(key).c_str())) return std::string(env);
    return std::nullopt;
}

std::string Settings::get_text(std::string_view key, std::string_view fallback) const {
    auto v = find(key);
    return v ? *v : std::string(fallback);
}

long long Settings::get_int(std::string_view key, long long fallback) const {
    const auto v = find(key);
    if (!v) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v->c_str(), &end, 10);
    // The number must run to the end of the text: "12" gives 12, while "12x" and an empty text
    // give the fallback.
    return (end && *end == '\0' && !v->empty()) ? n : fallback;
}

// The words are matched exactly, so "True" or "on" gives the fallback.
bool Settings::get_bool(std::string_view key, bool fallback) const {
    const auto v = find(key);
    if (!v) return fallback;
    if (*v == "true" || *v == "1" || *v == "yes") return true;
    if (*v == "false" || *v == "0" || *v == "no") return false;
    return fallback;
}

// PADLARK_CONFIG is returned without checking that the file exists. The last choice is relative to
// the working directory.
std::string Settings::default_path() {
    if (const char* env = std::getenv("PADLARK_CONFIG")) return env;
#ifdef PADLARK_SOURCE_DIR
    const std::filesystem::path source = std::filesystem::path(PADLARK_SOURCE_DIR) / "config" / "padlark.toml";
    if (std::filesystem::exists(source)) return source.string();
#endif
    return "config/padlark.toml";
}

}  // namespace settings
