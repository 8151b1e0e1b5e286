#pragma once
// A record of text fields (each may be null) stored under its class name.
// Saved games are written with it: a reader asks for one class and gets that
// class or nothing, never another one, so one mode's file can never be taken
// for the other's.
//
// File layout (little-endian):
//   "PLRC" magic, u16 format version (1),
//   u16 class-name length, class-name bytes,
//   u32 field count, then per field: u8 (0 null, 1 text), u32 length, bytes.
// Writing goes to a temporary file in the same folder, flushed to disk, then
// renamed over the old one, so a crash mid-write leaves the previous file whole.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

struct Record {
    std::string class_name;
    std::vector<std::optional<std::string>> fields;
};

// Returns an empty text on success, or why the file could not be written.
std::string write_record(const std::string& path, const Record& record);

struct ReadResult {
    std::optional<Record> record;
    bool missing = false;  // no file at all (not an error)
    std::string error;     // why an existing file was refused
};

// Reads a record written as `expected_class`. A file of another class, a damaged
// or truncated file, or one that cannot be read gives no record and an error text.
ReadResult read_record(const std::string& path, std::string_view expected_class);

// The same encoding in memory, for tests and benchmarks.
std::string encode(const Record& record);
std::optional<Record> decode(std::string_view bytes, std::string& error);

}  // namespace serial
