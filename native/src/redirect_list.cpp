// The persisted redirect list: parsed defensively (it is a file on a device that may have been
// killed mid-write by an older build, or edited by hand) and armed at process start.
#include <cerrno>
#include <string>

#include "q2mods/files.hpp"
#include "q2mods/layout.hpp"
#include "q2mods/redirects.hpp"

namespace q2mods {
namespace {

// Caps the log output only; further bad lines are still counted.
constexpr std::size_t kMaxLoggedBadLines = 16;

// Empty when the side is acceptable, else why not.
std::string check_side(std::string_view what, std::string_view side) {
  if (side.empty()) return "empty " + std::string(what);
  if (side.size() > files::kMaxPath) {
    return std::string(what) + " longer than " + std::to_string(files::kMaxPath) + " bytes";
  }
  if (side.front() != '/') return std::string(what) + " is not absolute";
  return {};
}

// True when `file` names a regular file inside `mods_root`: a line written under another root (the
// tree was moved or copied) must neither fight this root's redirects nor serve the old root's
// files.
bool inside_root(std::string_view file, const std::string& mods_root) {
  if (file.size() <= mods_root.size() + 1 || file.compare(0, mods_root.size(), mods_root) != 0 ||
      file[mods_root.size()] != '/') {
    return false;
  }
  // "." and ".." components could step out of the root while the prefix still matches.
  std::size_t pos = mods_root.size();
  while (pos < file.size()) {
    const std::size_t next = file.find('/', pos + 1);
    const std::size_t end = next == std::string_view::npos ? file.size() : next;
    const std::string_view part = file.substr(pos + 1, end - pos - 1);
    if (part == "." || part == "..") return false;
    pos = end;
  }
  return files::is_regular_file(std::string(file));
}

}  // namespace

void parse_redirect_list(std::string_view text, const RedirectEntryFn& entry,
                         const BadRedirectLineFn& bad) {
  // A desktop editor may save the list with a byte-order mark and CRLF line ends: neither is
  // part of a path, and reading them as one would refuse or misplace every line.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t pos = text.starts_with(kBom) ? kBom.size() : 0;
  std::size_t line_number = 0;
  while (pos < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;

    std::string reason;
    const std::size_t tab = line.find('\t');
    if (line.find('\0') != std::string_view::npos) {
      reason = "NUL byte in line";
    } else if (tab == std::string_view::npos) {
      reason = "no TAB between content path and file";
    } else if (line.find('\t', tab + 1) != std::string_view::npos) {
      reason = "more than one TAB";
    } else if (reason = check_side("content path", line.substr(0, tab)); reason.empty()) {
      reason = check_side("file path", line.substr(tab + 1));
    }
    if (!reason.empty()) {
      if (bad) bad(BadRedirectLine{line_number, std::move(reason), line});
    } else if (entry) {
      entry(line_number, line.substr(0, tab), line.substr(tab + 1));
    }
  }
}

ArmResult arm_persisted_redirects(RedirectTable& table, const std::string& mods_root,
                                  const LogFn& log) {
  ArmResult result;
  const std::string path =
      mods_root + "/" + layout::kDataDir + "/" + layout::kCacheDir + "/" + layout::kRedirectList;
  auto say = [&](const std::string& line) {
    if (log) log(line);
  };

  std::string text, reason;
  if (!files::read_file(path, text, reason)) {
    if (errno == ENOENT) {
      say("redirects: no persisted list at " + path + " (first launch or cache cleared)");
    } else {
      result.file_present = true;
      say("redirects: cannot read persisted list: " + reason);
    }
    return result;
  }
  result.file_present = true;

  auto skip = [&](std::size_t line_number, const std::string& why) {
    ++result.skipped;
    if (result.skipped <= kMaxLoggedBadLines) {
      say("redirects: line " + std::to_string(line_number) + " skipped: " + why);
    }
  };
  parse_redirect_list(
      text,
      [&](std::size_t line_number, std::string_view content_path, std::string_view file) {
        if (table.size() >= kMaxRedirects) {
          ++result.over_bound;
          return;
        }
        if (!inside_root(file, mods_root)) {
          skip(line_number, kSkippedOutsideRoot);
          return;
        }
        const std::size_t before = table.size();
        RedirectTable::AddResult added = table.add(content_path, file);
        if (!added.ok) {
          skip(line_number, added.reason);
        } else if (table.size() > before) {
          ++result.armed;
        } else {
          ++result.repeated;
        }
      },
      [&](const BadRedirectLine& bad) { skip(bad.line_number, bad.reason); });

  if (result.skipped > kMaxLoggedBadLines) {
    say("redirects: " + std::to_string(result.skipped - kMaxLoggedBadLines) +
        " more skipped lines not shown");
  }
  if (result.over_bound > 0) {
    say("redirects: " + std::to_string(result.over_bound) + " line(s) past the table's bound of " +
        std::to_string(kMaxRedirects) + " not armed");
  }
  say("redirects: armed " + std::to_string(result.armed) + " from " + path + " (" +
      std::to_string(result.repeated) + " repeated, " + std::to_string(result.skipped) +
      " skipped)");
  return result;
}

}  // namespace q2mods
