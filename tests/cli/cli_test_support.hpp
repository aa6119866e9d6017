// Shared helpers for the tool's tests: temp trees, running the command line in-process, and a
// small JSON reader that accepts exactly what a strict parser would.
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

// A parsed JSON value.
struct JValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JValue> items;
  std::map<std::string, JValue> fields;

  const JValue& operator[](const std::string& key) const {
    static const JValue null;
    const auto it = fields.find(key);
    return it == fields.end() ? null : it->second;
  }
  const JValue& operator[](std::size_t i) const { return items.at(i); }
  long long num() const { return static_cast<long long>(number); }
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const JValue& v : items) {
      out.push_back(v.text);
    }
    return out;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // False when the text is not exactly one JSON value (surrounded by whitespace).
  bool parse(JValue* out) {
    skip();
    if (!value(out, 0)) {
      return false;
    }
    skip();
    return i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
      ++i_;
    }
  }
  bool literal(const char* word) {
    const std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) {
      return false;
    }
    i_ += w.size();
    return true;
  }
  bool string(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') {
      return false;
    }
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') {
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) {
        return false;
      }
      const char e = s_[i_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) {
            return false;
          }
          const unsigned long code = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (code >= 0x80) {
            return false;  // this tool only escapes control characters
          }
          *out += static_cast<char>(code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool value(JValue* out, int depth) {
    if (depth > 64 || i_ >= s_.size()) {
      return false;
    }
    const char c = s_[i_];
    if (c == '{') {
      out->type = JValue::Type::kObject;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      while (true) {
        skip();
        std::string key;
        if (!string(&key)) {
          return false;
        }
        skip();
        if (i_ >= s_.size() || s_[i_++] != ':') {
          return false;
        }
        skip();
        if (out->fields.count(key) || !value(&out->fields[key], depth + 1)) {
          return false;
        }
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      out->type = JValue::Type::kArray;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      while (true) {
        skip();
        out->items.emplace_back();
        if (!value(&out->items.back(), depth + 1)) {
          return false;
        }
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == '"') {
      out->type = JValue::Type::kString;
      return string(&out->text);
    }
    if (literal("true")) {
      out->type = JValue::Type::kBool;
      out->boolean = true;
      return true;
    }
    if (literal("false")) {
      out->type = JValue::Type::kBool;
      return true;
    }
    if (literal("null")) {
      return true;
    }
    const std::size_t start = i_;
    if (s_[i_] == '-') {
      ++i_;
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      ++i_;
    }
    if (i_ == start || (s_[start] == '-' && i_ == start + 1)) {
      return false;
    }
    out->type = JValue::Type::kNumber;
    out->number = std::stod(s_.substr(start, i_ - start));
    return true;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

inline bool is_utf8(const std::string& text);

inline JValue parse_json(const std::string& text) {
  JValue v;
  JsonReader reader(text);
  EXPECT_TRUE(reader.parse(&v)) << "not JSON:\n" << text;
  EXPECT_TRUE(is_utf8(text)) << "not UTF-8:\n" << text;
  return v;
}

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

// A mods root staged under `dir`/mods with the example plugins for the base rows and the given
// optional plugins (GUID, main.lua) enabled, beside a copy of the example content under
// `dir`/content. Returns the mods root.
struct Staged {
  std::string root;
  std::string content;
};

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
