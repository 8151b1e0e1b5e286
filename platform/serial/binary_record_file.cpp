/*
 * Converts records to and from a small binary format and stores them on disk. Writing encodes the
 * whole record in memory, puts it in a temporary file and renames that over the target. Reading
 * loads the whole file, decodes it with every length checked against the bytes left, and then
 * compares the class name. Errors travel as text, and an empty text means success.
 */
#include "platform/serial/binary_record_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace serial {
namespace {

constexpr char magic[4] = {'P', 'L', 'R', 'C'};
constexpr std::uint16_t version = 1;
// A saved game is a few kilobytes; anything far larger is not one of ours.
constexpr std::uint32_t max_fields = 100'000;
constexpr std::uint32_t max_field_bytes = 1u << 20;

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 258 (0x0102) is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A cursor over the input. The position never passes the end, so the subtraction in take() cannot
// wrap, and a failed take() leaves the position where it was. The views handed out point into the
// input and are valid only as long as it is.
struct Reader {
    std::string_view in;
    std::size_t at = 0;
    bool take(std::size_t n, std::string_view& out) {
        if (in.size() - at < n) return false;
        out = in.substr(at, n);
        at += n;
        return true;
    }
    bool u8(std::uint8_t& v) {
        std::string_view b;
        if (!take(1, b)) return false;
        v = static_cast<std::uint8_t>(b[0]);
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::string_view b;
        if (!take(2, b)) return false;
        // Each char goes through an unsigned byte first; where char is signed, a byte such as 0xFF
        // would otherwise widen to -1 and set the high bits too.
        v = static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8));
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::string_view b;
        if (!take(4, b)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[i])) << (8 * i);
        return true;
    }
};

}  // namespace

// A record of class "A" with one null field takes 18 bytes: 4 magic, 2 version, 2 name length, 1
// name, 4 field count, 1 flag and 4 length.
std::string encode(const Record& record) {
    std::string out(magic, 4);
    put_u16(out, version);
    put_u16(out, static_cast<std::uint16_t>(record.class_name.size()));
    out += record.class_name;
    put_u32(out, static_cast<std::uint32_t>(record.fields.size()));
    for (const auto& f : record.fields) {
        // The flag keeps a null field apart from an empty text, since both have length 0.
        out.push_back(f ? 1 : 0);
        put_u32(out, f ? static_cast<std::uint32_t>(f->size()) : 0);
        if (f) out += *f;
    }
    return out;
}

// Accepts the input only if it is consumed exactly. On failure the error text is set and no partly
// filled record is returned.
std::optional<Record> decode(std::string_view bytes, std::string& error) {
    Reader r{bytes};
    std::string_view head;
    if (!r.take(4, head) || std::memcmp(head.data(), magic, 4) != 0) {
        error = "not a Padlark record file";
        return std::nullopt;
    }
    std::uint16_t v = 0, name_len = 0;
    // When the input ends before the version, v is still 0 and the message reports version 0.
    if (!r.u16(v) || v != version) {
        error = "record format version " + std::to_string(v) + " is not supported";
        return std::nullopt;
    }
    std::string_view name;
    if (!r.u16(name_len) || !r.take(name_len, name)) {
        error = "truncated record header";
        return std::nullopt;
    }
    std::uint32_t count = 0;
    // The count is checked before reserve(), so a damaged number cannot ask for a huge allocation.
    if (!r.u32(count) || count > max_fields) {
        error = "truncated or implausible field count";
        return std::nullopt;
    }
    Record rec;
    rec.class_name = std::string(name);
    rec.fields.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t present = 0;
        std::uint32_t len = 0;
        std::string_view text;
        // The checks run in the order the bytes are stored, and the length is limited before it is
        // used.
        if (!r.u8(present) || present > 1 || !r.u32(len) || len > max_field_bytes || !r.take(len, text)) {
            error = "truncated or damaged at field " + std::to_string(i) + " of " + std::to_string(count);
            return std::nullopt;
        }
        if (present) rec.fields.emplace_back(std::string(text));
        else rec.fields.emplace_back(std::nullopt);
    }
    if (r.at != bytes.size()) {
        error = "unexpected bytes after the last field";
        return std::nullopt;
    }
    return rec;
}

std::string write_record(const std::string& path, const Record& record) {
    namespace fs = std::filesystem;
    const std::string bytes = encode(record);
    const fs::path target(path);
    std::error_code ec;
    // The error code is not examined here; if the folder could not be made, the open below fails
    // and reports it.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Being in the target's own folder keeps the temporary file on the same file system, as
    // rename() needs.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is copied first, because close() and unlink() may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return "cannot write " + temp + ": " + why;
        }
        // write() may accept only part of the data; the next round goes on from here.
        done += static_cast<std::size_t>(n);
    }
    // Data on disk before the rename: the rename must never expose a short file.
    if (::fdatasync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "cannot flush " + temp + ": " + why;
    }
    // On POSIX the rename replaces the target in one step, so a reader opening the path finds
    // either the old file or the new one.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + path + ": " + why;
    }
    return {};
}

ReadResult read_record(const std::string& path, std::string_view expected_class) {
    ReadResult result;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        result.missing = true;
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path + ": cannot be opened";
        return result;
    }
    std::ostringstream all;
    all << in.rdbuf();
    std::string why;
    auto rec = decode(all.str(), why);
    if (!rec) {
        result.error = path + ": " + why;
        return result;
    }
    // The class is compared only after a full decode, so a damaged file is reported as damaged
    // rather than as the wrong class.
    if (rec->class_name != expected_class) {
        result.error = path + ": holds a " + rec->class_name + ", not a " + std::string(expected_class);
        return result;
    }
    result.record = std::move(rec);
    return result;
}

}  // namespace serial
