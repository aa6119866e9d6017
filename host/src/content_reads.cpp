// Content opens through the process redirect table, each recorded with what served it.
#include "q2host/content_reads.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "q2host/content_scripts.hpp"
#include "q2mods/redirects.hpp"

namespace q2host {
namespace {

namespace fs = std::filesystem;

// Prefix below Game/ -> rank; the first matching row wins.
constexpr std::pair<const char*, int> kReadRanks[] = {
    {"Units/Enemies.sjson", 0}, {"Units/", 1},      {"Weapons/", 2},
    {"Projectiles/", 3},        {"Obstacles/", 4},  {"MapGroups.sjson", 5},
    {"Animations/Model/", 6},   {"Animations/", 7}, {"Text/", 8},
};
// One past the last listed rank, so unlisted files sort after the listed ones.
constexpr int kRankOther = 9;

bool is_sjson(const fs::path& p) { return p.extension() == ".sjson"; }

}  // namespace

ContentReader::ContentReader(std::string content_root, q2mods::LogFn log)
    : root_(std::move(content_root)), log_(std::move(log)) {}

// Any failure of read_file counts as missing, and a missing file is logged and recorded like a
// found one, with 0 bytes.
std::optional<std::string> ContentReader::read(const std::string& when, const std::string& rel,
                                               ContentRead* record) {
  ContentRead entry;
  entry.when = when;
  entry.asked = root_ + "/" + rel;
  entry.served = q2mods::RedirectTable::process().resolve(entry.asked);
  std::string data;
  std::string error;
  entry.found = read_file(entry.served, &data, &error);
  entry.bytes = data.size();
  std::string line = "q2host: read (" + when + ") " + rel + ": ";
  if (!entry.found) {
    line += "missing";
  } else {
    line += std::to_string(entry.bytes) + " bytes";
  }
  if (entry.redirected()) {
    line += " from " + entry.served;
  }
  // Logged before the lock is taken, so log_ does not run under mutex_.
  log_(line);
  // Copied out because entry is moved into reads_ below.
  const bool found = entry.found;
  if (record != nullptr) {
    *record = entry;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.push_back(std::move(entry));
  }
  if (!found) {
    return std::nullopt;
  }
  return data;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on reading
// content.
std::vector<ContentRead> ContentReader::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

int engine_read_rank(const std::string& rel_below_game) {
  for (const auto& [prefix, rank] : kReadRanks) {
    if (rel_below_game.rfind(prefix, 0) == 0) {
      return rank;
    }
  }
  return kRankOther;
}

// Lists what is on disk below Game, without asking the redirect table. A missing directory gives
// an empty list, and an error while advancing ends the walk with what was found so far.
std::vector<std::string> startup_manifest(const std::string& content_root) {
  std::vector<std::pair<int, std::string>> found;
  const fs::path game = fs::path(content_root) / "Game";
  std::error_code ec;
  fs::recursive_directory_iterator it(game, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || !is_sjson(it->path())) {
      continue;
    }
    // Forward slashes on every platform, as the prefix tests need. The search for a second slash
    // starts at 5, the length of Text/, so Text/en/Help.sjson is skipped and Text/Help.sjson
    // stays.
    const std::string below = it->path().lexically_relative(game).generic_string();
    // Per-locale texts are read later, for the active language only.
    if (below.rfind("Text/", 0) == 0 && below.find('/', 5) != std::string::npos) {
      continue;
    }
    found.emplace_back(engine_read_rank(below), "Game/" + below);
  }
  // Pairs sort by rank, then by path, which makes the result independent of the order of the
  // directory walk.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& entry : found) {
    out.push_back(std::move(entry.second));
  }
  return out;
}

// Looks in this one directory only, not below it, and sorts by name without ranks.
std::vector<std::string> host_sjson_files(const std::string& content_root,
                                          const std::string& rel_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path(content_root) / rel_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && is_sjson(it->path())) {
      out.push_back(rel_dir + "/" + it->path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace q2host
