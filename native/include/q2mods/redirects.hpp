// The process-wide redirect table: content path -> replacement file. Read by every content open
// on the host's loading threads, written rarely; lookups take no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "q2mods/native.hpp"

namespace q2mods {

// The most entries a redirect table holds. Every entry is native memory outside the script pool
// (about 250 bytes with its paths), and a plugin or a persisted list without a bound could take
// the process's memory; the largest real list holds a few thousand lines.
inline constexpr std::size_t kMaxRedirects = 200000;

class RedirectTable {
 public:
  RedirectTable();
  ~RedirectTable();
  RedirectTable(const RedirectTable&) = delete;
  RedirectTable& operator=(const RedirectTable&) = delete;

  // The one table of this process.
  static RedirectTable& process();

  struct AddResult {
    bool ok;             // added, or already mapped to the same file
    std::string reason;  // on refusal: names the live target, or says the table is full
  };
  // Refuses a new entry once kMaxRedirects are live; an identical pair is still accepted.
  AddResult add(std::string_view content_path, std::string_view file);

  // The mapped file, if any (whether or not it exists).
  std::optional<std::string> lookup(std::string_view content_path) const;

  // As lookup, without a copy: the pointer stays valid for the table's whole life (entries are
  // never freed before the table is, not even by clear).
  const std::string* find(std::string_view content_path) const;

  // What an open of `path` reads: the mapped file when it exists as a regular file, else `path`
  // itself, so a deleted cache file never hides the host's own file.
  std::string resolve(std::string_view path) const;

  std::size_t size() const;

  // Drops every entry (tests, or a process that re-arms from scratch). Safe against concurrent
  // lookups: readers see the table before or after the clear. The dropped entries' memory is
  // reclaimed only when the table is destroyed.
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One line of a persisted redirect list that was refused, with why.
struct BadRedirectLine {
  std::size_t line_number;  // from 1
  std::string reason;
  std::string_view text;  // the line without its line end; valid during the callback only
};

// Called with the line number (from 1), the content path and the file of a well-formed line.
using RedirectEntryFn =
    std::function<void(std::size_t, std::string_view content_path, std::string_view file)>;
using BadRedirectLineFn = std::function<void(const BadRedirectLine&)>;

// Parses the persisted list format ("<content path>\t<file>\n" per line), the one reading that
// process start and the desktop tool share: a leading byte-order mark and a CR before the LF are
// not part of any line; lines are numbered by LF and empty ones are passed over. Calls `entry` for
// every well-formed line and `bad` for every refused one; never throws on any input.
void parse_redirect_list(std::string_view text, const RedirectEntryFn& entry,
                         const BadRedirectLineFn& bad);

struct ArmResult {
  std::size_t armed = 0;       // entries added to the table
  std::size_t skipped = 0;     // malformed or conflicting lines
  std::size_t repeated = 0;    // well-formed lines whose identical pair was already live
  std::size_t over_bound = 0;  // lines left unread once the table held kMaxRedirects entries
  bool file_present = false;
};

// The skip reason of a line whose target is not a regular file under the launched mods root: the
// mark of a root moved or copied since it last launched, which the desktop tool tells apart.
inline constexpr const char* kSkippedOutsideRoot = "target is not a file under the mods root";

// Arms `table` from the persisted redirect list in the bake cache (names in q2mods/layout.hpp)
// at process start.
// A missing file is normal; bad lines, and lines whose target is not a regular file under
// `mods_root`, are skipped and logged (capped). Lines past the table's bound are not armed and
// are counted in one line.
ArmResult arm_persisted_redirects(RedirectTable& table, const std::string& mods_root,
                                  const LogFn& log);

}  // namespace q2mods
