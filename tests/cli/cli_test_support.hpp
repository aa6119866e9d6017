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
#include "pinned.hpp"

namespace q2cli_test {

namespace fs = std::filesystem;

inline const std::string kRepo = Q2_REPO;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("q2mods-cli." + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path() const { return path_.string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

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

inline CliResult run(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  CliResult r;
  r.status = q2cli::run_cli(args, out, err, false);
  r.out = out.str();
  r.err = err.str();
  return r;
}

using q2test_json::JsonReader;
using q2test_json::JValue;
using q2test_json::parse_json;

// The repository's runtime tree (bootstrap.lua and runtime/), used as --runtime.
inline std::string repo_runtime() { return kRepo + "/mods"; }

// A plugin directory named by its GUID whose main.lua is `body` (no main.lua when empty).
inline std::string make_plugin(const TempDir& dir, const std::string& guid,
                               const std::string& body) {
  const std::string path = dir / ("src/" + guid);
  fs::create_directories(path);
  if (!body.empty()) {
    write_file(path + "/main.lua", body);
  }
  return path;
}

// The repository's pinned rows, read as the tool reads them.
inline std::vector<q2cli::PinnedRow> repo_rows(bool optional) {
  q2cli::PinnedSet set;
  std::string error;
  EXPECT_TRUE(q2cli::load_pinned_set(repo_runtime(), &set, &error)) << error;
  std::vector<q2cli::PinnedRow> out;
  for (const q2cli::PinnedRow& row : set.rows) {
    if (row.optional == optional) {
      out.push_back(row);
    }
  }
  return out;
}

}  // namespace q2cli_test
