// POSIX file primitives behind the native table. Every failure reason reads "<path>: <errno text>"
// so a log line alone tells which file and why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace q2mods::files {

// Longest path the primitives accept; longer ones are refused rather than truncated.
inline constexpr std::size_t kMaxPath = 4096;

// Empty when `path` is usable: non-empty, no NUL byte, not over-long. Otherwise the reason.
std::string check_path(std::string_view path);

// The whole file. False and `reason` on failure, with errno still holding the cause.
bool read_file(const std::string& path, std::string& out, std::string& reason);

// Replaces the file atomically (temporary file in the same directory, write all, fsync, rename,
// fsync the directory); on any failure the temporary file is removed and the old file is untouched.
// With `append`, appends (O_APPEND) and fsyncs instead.
bool write_file(const std::string& path, std::string_view data, bool append, std::string& reason);

// Replaces the file atomically as write_file does, with the parts written one after another.
// Without `sync_parent` the directory is not synced: the file's contents are durable, the rename
// only once sync_dir(parent_of(path)) has run (a caller that writes many files into one
// directory syncs it once, before anything that vouches for them).
bool write_file_parts(const std::string& path, std::span<const std::string_view> parts,
                      bool sync_parent, std::string& reason);

// The directory part of `path` ("." without one).
std::string parent_of(const std::string& path);

// Makes the renames inside `dir` survive power loss. Best effort: some file systems refuse.
void sync_dir(const std::string& dir);

// How many fsync calls (files and directories) the primitives have made in this process.
std::uint64_t sync_count();

// True when `name` has the form of write_file's temporary files (".<base>.tmp.<pid>.<n>").
bool is_write_temporary(std::string_view name);

// True when a regular file (after following symlinks) is at `path`.
bool is_regular_file(const std::string& path);

// True when a directory (after following symlinks) is at `path`.
bool is_directory(const std::string& path);

// The size of a regular file; false and a reason when there is none.
bool file_size(const std::string& path, std::uint64_t& size, std::string& reason);

// Entry names joined by "\n", sorted, directories ending in "/", without "." and "..".
bool list_dir(const std::string& path, std::string& out, std::string& reason);

// Creates the directory and any missing parents; true when it already is a directory.
bool make_dir(const std::string& path, std::string& reason);

// Removes a file or an empty directory.
bool remove_path(const std::string& path, std::string& reason);

}  // namespace q2mods::files
