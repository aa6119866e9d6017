// The persisted redirect list: parsing any bytes never crashes, every accepted pair is a usable
// redirect, and arming a table from the file agrees with a plain model of first-claim-wins.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "q2mods/files.hpp"
#include "q2mods/layout.hpp"
#include "q2mods/redirects.hpp"
#include "temp_root.hpp"

namespace {

using q2fuzz::fail;

struct Line {
  std::size_t number;
  std::string_view text;
};

// The non-empty lines with their numbers, split at LF, after a leading byte-order mark and
// without a CR before the LF (an editor's save of the list).
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  std::size_t number = 0;
  for (std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; pos < text.size();) {
    ++number;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.push_back({number, line});
    pos = end + 1;
  }
  return out;
}

// Process start arms only targets that are regular files inside the mods root, reached without
// "." or ".." components.
bool armable_target(const std::string& file) {
  const std::string root = q2fuzz::temp_root() + "/";
  if (file.size() <= root.size() || file.compare(0, root.size(), root) != 0) return false;
  for (std::size_t at = root.size() - 1; at < file.size();) {
    const std::size_t next = std::min(file.find('/', at + 1), file.size());
    const std::string part = file.substr(at + 1, next - at - 1);
    if (part == "." || part == "..") return false;
    at = next;
  }
  return q2mods::files::is_regular_file(file);
}

bool usable_side(std::string_view side) {
  return !side.empty() && side.size() <= q2mods::files::kMaxPath && side.front() == '/' &&
         side.find_first_of(std::string_view("\t\n\0", 3)) == std::string_view::npos;
}

struct Pair {
  std::string content, file;
};

const std::string& list_path() {
  static const std::string* path = [] {
    const std::string dir =
        q2fuzz::temp_root() + "/" + q2mods::layout::kDataDir + "/" + q2mods::layout::kCacheDir;
    q2fuzz::make_dirs(dir);
    return new std::string(dir + "/" + q2mods::layout::kRedirectList);
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<Line> lines = lines_of(text);

  std::vector<Pair> pairs;
  std::vector<std::size_t> bad_numbers;
  q2mods::parse_redirect_list(
      text,
      [&](std::size_t, std::string_view content, std::string_view file) {
        if (!usable_side(content) || !usable_side(file)) {
          fail("parse_redirect_list accepted an unusable pair",
               std::string(content) + " -> " + std::string(file));
        }
        pairs.push_back({std::string(content), std::string(file)});
      },
      [&](const q2mods::BadRedirectLine& bad) {
        if (bad.reason.empty()) fail("a refused line without a reason", "");
        bad_numbers.push_back(bad.line_number);
      });
  if (pairs.size() + bad_numbers.size() != lines.size()) {
    fail("every non-empty line must be either accepted or refused",
         std::to_string(pairs.size()) + " accepted + " + std::to_string(bad_numbers.size()) +
             " refused != " + std::to_string(lines.size()) + " lines");
  }
  // Accepted lines come back verbatim and in order; refused ones name their own line numbers.
  std::size_t next_pair = 0, next_bad = 0;
  for (const Line& line : lines) {
    if (next_bad < bad_numbers.size() && bad_numbers[next_bad] == line.number) {
      ++next_bad;
      continue;
    }
    if (next_pair >= pairs.size() ||
        pairs[next_pair].content + "\t" + pairs[next_pair].file != line.text) {
      fail("accepted pairs do not reproduce their lines", "line " + std::to_string(line.number));
    }
    ++next_pair;
  }

  // Arming from the file: a model where the first claim of a content path wins.
  q2fuzz::write_bytes(list_path(), data, size);
  q2mods::RedirectTable table;
  std::vector<std::string> log;
  const q2mods::ArmResult armed = q2mods::arm_persisted_redirects(
      table, q2fuzz::temp_root(), [&](std::string_view line) { log.emplace_back(line); });

  std::map<std::string, std::string> model;
  std::size_t want_armed = 0, want_repeated = 0, refused = 0;
  for (const Pair& p : pairs) {
    if (!armable_target(p.file)) {
      ++refused;  // skipped and reported, like a conflicting line
      continue;
    }
    auto [it, added] = model.emplace(p.content, p.file);
    if (added) {
      ++want_armed;
    } else if (it->second == p.file) {
      ++want_repeated;
    } else {
      ++refused;
    }
  }
  const std::size_t want_skipped = bad_numbers.size() + refused;
  if (!armed.file_present || armed.armed != want_armed || armed.repeated != want_repeated ||
      armed.skipped != want_skipped || table.size() != want_armed) {
    fail("arm_persisted_redirects disagrees with the model",
         "armed " + std::to_string(armed.armed) + "/" + std::to_string(want_armed) + ", repeated " +
             std::to_string(armed.repeated) + "/" + std::to_string(want_repeated) + ", skipped " +
             std::to_string(armed.skipped) + "/" + std::to_string(want_skipped) + ", size " +
             std::to_string(table.size()));
  }
  for (const auto& [content, file] : model) {
    const std::optional<std::string> got = table.lookup(content);
    if (!got || *got != file) fail("an armed redirect does not look up to its file", content);
  }
  // The log stays bounded however bad the file: 16 skip lines, one overflow line, one summary.
  const std::size_t want_lines = 1 + std::min<std::size_t>(want_skipped, 16) + (want_skipped > 16);
  if (log.size() != want_lines || log.back().rfind("redirects: armed ", 0) != 0) {
    fail("unexpected arming log",
         std::to_string(log.size()) + " lines, wanted " + std::to_string(want_lines));
  }
  return 0;
}
