// File helpers for the tool: whole-file reads, line splits and containment tests.
#include "fs_util.hpp"

#include <fstream>
#include <sstream>

namespace q2cli {

// nullopt stands for a missing path, a directory or a file that will not open. An empty file gives
// an empty string instead: inserting no characters sets the failbit of buf, but str() ignores it.
std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

bool write_file(const fs::path& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // Tested only after close(), which flushes: a full disk may show up no earlier. A failed open
  // lands here too.
  if (!out) {
    if (error != nullptr) {
      *error = "cannot write " + path.string();
    }
    return false;
  }
  return true;
}

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) {
    // Resolving can fail, for example on a symlink loop; this form only folds "." and ".."
    // textually.
    p = fs::absolute(path).lexically_normal();
  }
  return p;
}

namespace {
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& part : p) {
    // A trailing slash yields an empty last part; dropping it makes "/a/b/" equal "/a/b".
    if (!part.empty()) {
      out.push_back(part.string());
    }
  }
  return out;
}
}  // namespace

bool is_within(const fs::path& inner, const fs::path& outer) {
  const std::vector<std::string> a = components(absolute_path(inner));
  const std::vector<std::string> b = components(absolute_path(outer));
  if (b.size() > a.size()) {
    return false;
  }
  // Whole components are compared, so "/mods2" is not within "/mods".
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) {
      lines.push_back(text.substr(start, stop - start));
    }
    // For "a\r\nb" the next search starts on the LF, finds an empty run and skips it.
    start = stop + 1;
  }
  return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test must come first: the subtraction would wrap and compare() would throw.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i ? sep : "") + items[i];
  }
  return out;
}

}  // namespace q2cli
