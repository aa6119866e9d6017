// File helpers for the tool: whole-file reads, line splits and containment tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace q2cli {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path);
bool write_file(const fs::path& path, const std::string& text, std::string* error);

// The absolute, normalised form of a path; symlinks of existing parts are resolved.
fs::path absolute_path(const fs::path& path);

// True when `inner` is `outer` or lies below it (both taken through absolute_path).
bool is_within(const fs::path& inner, const fs::path& outer);

// Maximal runs of characters other than CR and LF: LF, CRLF and CR ends all work.
std::vector<std::string> split_lines(const std::string& text);

bool starts_with(const std::string& s, const std::string& prefix);
bool ends_with(const std::string& s, const std::string& suffix);
std::string join(const std::vector<std::string>& items, const std::string& sep);

}  // namespace q2cli
