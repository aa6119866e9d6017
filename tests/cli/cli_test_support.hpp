// Shared helpers for the tool's tests: temp trees, running the command line in-process, and the
// shared strict JSON reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/json_reader.hpp"
#include "cli.hpp"
#include "q2host/data_files.hpp"

namespace q2cli_test {

namespace fs = std::filesystem;

// Q2_REPO has to be defined by the build as a string literal holding the repository path.
inline const std::string kRepo = Q2_REPO;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // create_directories accepts a directory that already exists, so keeping parallel tests apart
    // rests on the two random numbers in the name.
    path_ =
        fs::temp_directory_path() / ("q2mods-cli." + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing; an exception
    // leaving a destructor would end the test program.
    fs::remove_all(path_, ec);
  }
  // A copy would name the same tree, and the first of the two to be destroyed would delete it
  // under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path() const { return path_.string(); }
  // Pass a relative path: joining with an absolute one discards the temp directory and returns the
  // absolute path itself.
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // Binary mode keeps CRLF and NUL bytes exactly as given, which the enabled-file cases depend on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string, so a caller sees missing content and not
// an error.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `interactive`: as on a terminal, where a launch shows its progress line.
inline CliResult run(const std::vector<std::string>& args, bool interactive = false) {
  std::ostringstream out;
  std::ostringstream err;
  CliResult r;
  r.status = q2cli::run_cli(args, out, err, interactive);
  r.out = out.str();
  r.err = err.str();
  return r;
}

using q2test_json::JValue;
using q2test_json::parse_json;

// The repository's runtime tree (bootstrap.lua and runtime/), used as --runtime.
inline std::string repo_runtime() { return kRepo + "/mods"; }

// A plugin directory named by its GUID whose main.lua is `body` (no main.lua when empty).
inline std::string make_plugin(const TempDir& dir, const std::string& guid,
                               const std::string& body) {
  // Sources live under src/, apart from the tree that staging writes, so one TempDir can hold
  // both.
  const std::string path = dir / ("src/" + guid);
  fs::create_directories(path);
  if (!body.empty()) {
    write_file(path + "/main.lua", body);
  }
  return path;
}

// The repository's pinned rows, read as the tool reads them.
inline std::vector<q2host::PinnedRow> repo_rows(bool optional) {
  q2host::PinnedSet set;
  std::string error;
  EXPECT_TRUE(q2host::load_pinned_set(repo_runtime(), &set, &error)) << error;
  std::vector<q2host::PinnedRow> out;
  for (const q2host::PinnedRow& row : set.rows) {
    if (row.optional == optional) {
      out.push_back(row);
    }
  }
  return out;
}

// A mods root staged under `dir`/mods with the example plugins for the base rows and the given
// optional plugins (GUID, main.lua) enabled, beside a copy of the example content under
// `dir`/content. Returns the mods root.
struct Staged {
  std::string root;
  std::string content;
};

// A plugin body whose hook on Game/Units/Enemies.sjson keeps the file's length: the stamp of the
// next launch matches, and the bake runs (dropping stale lines) every launch.
inline const std::string kSameLengthHook =
    "local content = tostring(rom.paths.Content)\n"
    "rom.data.on_sjson_read_as_string(function(_, text) return (text:gsub('a', 'b')) end,\n"
    "  content .. '/Game/Units/Enemies.sjson')\n";

inline Staged stage_with(const TempDir& dir,
                         const std::vector<std::pair<std::string, std::string>>& optional) {
  std::vector<std::string> args = {"stage", "--runtime", repo_runtime(), "--plugin"};
  for (const auto& row : repo_rows(false)) {
    args.push_back(kRepo + "/examples/plugins/" + row.guid);
  }
  std::vector<std::string> enable;
  for (const auto& [guid, body] : optional) {
    args.push_back(make_plugin(dir, guid, body));
    enable.push_back(guid);
  }
  if (!enable.empty()) {
    args.push_back("--enable");
    args.insert(args.end(), enable.begin(), enable.end());
  }
  args.insert(args.end(), {"--into", dir / "mods"});
  const CliResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  Staged s{dir / "mods", dir / "content"};
  if (!fs::exists(s.content)) {
    fs::copy(kRepo + "/examples/content", s.content, fs::copy_options::recursive);
  }
  return s;
}

// True when every byte sequence of `text` is well-formed UTF-8.
inline bool is_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80         ? 1
                            : (b >> 5) == 6  ? 2
                            : (b >> 4) == 14 ? 3
                            : (b >> 3) == 30 ? 4
                                             : 0;
    if (len == 0 || i + len > text.size() || (len == 2 && b < 0xC2)) {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += len;
  }
  return true;
}

inline bool contains(const std::vector<std::string>& items, const std::string& part) {
  for (const std::string& item : items) {
    if (item.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace q2cli_test
