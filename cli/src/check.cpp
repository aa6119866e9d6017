// What a mods root would do at its next launch: one check per concern, each adding to the report.
#include "check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "fs_util.hpp"
#include "layout.hpp"
#include "q2host/content_scripts.hpp"
#include "q2host/data_files.hpp"
#include "q2mods/redirects.hpp"
#include "text_safe.hpp"

namespace q2cli {

using q2host::compile_text_chunk;
using q2host::load_host_scripts;
using q2host::load_pinned_set;
using q2host::load_prequel_profile;
using q2host::PinnedRow;
using q2host::PinnedSet;
using q2host::PrequelProfile;
namespace {

// What the runtime knows of GUIDs, and what the enabled set makes of them.
struct Known {
  bool have_pinned = false;
  PinnedSet pinned;
  std::set<std::string> guids;         // pinned rows and the companion's on-switch
  std::vector<std::string> list;       // the same, for "did you mean"
  std::set<std::string> enabled;       // GUIDs the enabled-set file names
  std::set<std::string> enabled_rows;  // what is_enabled answers true for

  bool unknown(const std::string& guid) const { return have_pinned && !guids.count(guid); }
};

// ---------------------------------------------------------------------------------------------
// The runtime and its pinned set

void check_entry(const fs::path& root, CheckReport* r) {
  std::error_code ec;
  if (!fs::is_regular_file(root / kEntryFile, ec)) {
    r->verdict.problems.push_back(std::string(kEntryFile) +
                                  " is missing: nothing of the runtime runs");
  }
}

Known load_known(const fs::path& root, CheckReport* r) {
  Known k;
  std::string error;
  k.have_pinned = load_pinned_set(root.string(), &k.pinned, &error);
  if (!k.have_pinned) {
    r->verdict.problems.push_back("the pinned set cannot be read: " + error);
  }
  k.guids.insert(k.pinned.companion_guid);
  for (const PinnedRow& row : k.pinned.rows) {
    k.guids.insert(row.guid);
  }
  k.list.assign(k.guids.begin(), k.guids.end());
  return k;
}

// ---------------------------------------------------------------------------------------------
// The enabled set, exactly as the loader reads it

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\f\v");
  if (b == std::string::npos) {
    return "";
  }
  return s.substr(b, s.find_last_not_of(" \t\f\v") - b + 1);
}

// The loader's refusal reason, or "ok" with the GUIDs in `r` and `set`.
std::string read_enabled(const fs::path& root, CheckReport* r, std::set<std::string>* set) {
  const std::optional<std::string> text = read_file(root / kEnabledFile);
  if (!text) {
    return "is missing or unreadable";
  }
  if (text->size() > kEnabledMaxBytes) {
    return "is unreasonably large (" + std::to_string(text->size()) + " B)";
  }
  if (text->find('\0') != std::string::npos) {
    return "contains NUL bytes";
  }
  // A byte-order mark an editor put at the start is not part of the first GUID.
  const std::string_view bom = "\xEF\xBB\xBF";
  const std::string body = text->starts_with(bom) ? text->substr(bom.size()) : *text;
  for (std::string line : split_lines(body)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) {
      line.resize(hash);
    }
    const std::string guid = trim(line);
    if (guid.empty()) {
      continue;
    }
    ++r->enabled_lines;
    if (set->insert(guid).second) {
      r->enabled.push_back(guid);
    }
  }
  return "ok";
}

void check_enabled_set(const fs::path& root, CheckReport* r, Known* k) {
  r->enabled_status = read_enabled(root, r, &k->enabled);
  if (r->enabled_status != "ok") {
    r->verdict.add(enabled_set_unusable(r->enabled_status));
  }
  r->companion_on = k->have_pinned && k->enabled.count(k->pinned.companion_guid) > 0;
  for (const std::string& guid : k->enabled) {  // std::set iterates in byte order
    if (k->unknown(guid)) {
      r->unknown.push_back(guid);
      r->verdict.warnings.push_back("unknown guid in enabled-mods.txt, ignored: " + guid +
                                    did_you_mean(guid, k->list));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What loads, and what is staged

// Why a staged directory's main.lua cannot be reached (its directory cannot be searched, say);
// "" when it can be, or when it simply is not there.
std::string unreadable_entry(const fs::path& dir) {
  struct stat st {};
  if (::stat((dir / kPluginEntry).c_str(), &st) == 0 || errno == ENOENT || errno == ENOTDIR) {
    return "";
  }
  const int err = errno;
  return std::string(kPluginsDir) + "/" + one_line(dir.filename().string()) + ": " +
         std::strerror(err);
}

void check_rows(const fs::path& plugins, CheckReport* r, Known* k) {
  std::error_code ec;
  for (const PinnedRow& row : k->pinned.rows) {
    const bool staged = fs::is_regular_file(plugins / row.guid / kPluginEntry, ec);
    const bool on = !row.optional || k->enabled.count(row.guid) > 0;
    if (on) {
      k->enabled_rows.insert(row.guid);
    }
    const std::string unreadable = on ? unreadable_entry(plugins / row.guid) : "";
    if (!on) {
      r->off.push_back(row.guid);
    } else if (staged) {
      r->loads.push_back(row.guid + " " + row.version);
    } else if (!unreadable.empty()) {
      // Staged, but not for the loader: one finding that says why, not "missing" twice over.
      r->verdict.add({row.optional ? Severity::kWarning : Severity::kProblem,
                      (row.optional ? "enabled plugin " : "base plugin ") + row.guid +
                          " cannot be read (" + unreadable + ")" +
                          (row.optional ? ": it does not load" : ": it fails to load")});
    } else if (!row.optional) {
      r->base_missing.push_back(row.guid);
      r->verdict.problems.push_back("base plugin " + row.guid + " is not staged: it fails to load");
    } else {
      r->not_staged.push_back(row.guid);
      r->verdict.warnings.push_back("enabled plugin " + row.guid + " is not staged");
    }
    // A base row is tried even when not staged (and fails); an optional one only when staged.
    if (!row.optional || (on && staged)) {
      r->load_order.push_back(row.guid);
    }
  }
}

void check_staged_dirs(const fs::path& plugins, CheckReport* r, const Known& k) {
  std::error_code ec;
  if (!fs::is_directory(plugins, ec)) {
    r->verdict.problems.push_back(std::string(kPluginsDir) + "/ is missing");
    return;
  }
  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(plugins, ec)) {
    if (e.is_directory(ec)) {
      dirs.push_back(e.path().filename().string());
    }
  }
  std::sort(dirs.begin(), dirs.end());
  // Two names for one directory load the same code twice, under two GUIDs: a link is told
  // apart from the directory it names.
  std::map<std::string, std::string> real;  // canonical path -> the directory's own name
  for (const std::string& guid : dirs) {
    if (!fs::is_symlink(plugins / guid, ec)) {
      real.emplace(fs::weakly_canonical(plugins / guid, ec).string(), guid);
    }
  }
  for (const std::string& guid : dirs) {
    if (fs::is_symlink(plugins / guid, ec)) {
      const std::string target = fs::weakly_canonical(plugins / guid, ec).string();
      if (const auto it = real.find(target); it != real.end()) {
        r->verdict.warnings.push_back("staged plugin " + one_line(guid) + " is a link to " +
                                      one_line(it->second) +
                                      ": the same code staged under two names");
      }
    }
  }
  for (const std::string& guid : dirs) {
    const std::string shown = one_line(guid);
    if (const std::string unreadable = unreadable_entry(plugins / guid); !unreadable.empty()) {
      if (k.enabled_rows.count(guid) == 0) {  // an enabled row's finding says it already
        r->verdict.warnings.push_back("staged plugin " + shown + " cannot be read (" + unreadable +
                                      ")");
      }
    } else if (!fs::is_regular_file(plugins / guid / kPluginEntry, ec)) {
      r->staged_without_main.push_back(guid);
      r->verdict.warnings.push_back("staged plugin " + shown + " has no main.lua");
    }
    if (k.unknown(guid)) {
      r->staged_not_pinned.push_back(guid);
      r->verdict.warnings.push_back("staged plugin " + shown +
                                    " is not in the pinned set: it never loads" +
                                    did_you_mean(guid, k.list));
    }
  }
}

// The length the stamp recorded for a plugin's entry script ("GUID@VERSION:LENGTH" lines), or
// nothing when the stamp does not vouch for that plugin.
std::optional<std::uintmax_t> stamped_length(const std::string& stamp, const std::string& guid) {
  std::istringstream lines(stamp);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with(guid + "@") || colon == std::string::npos) continue;
    try {
      return std::stoull(line.substr(colon + 1));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The bake stamp records the entry scripts' lengths only: one edited in place since the bake,
// to the same length, would keep serving the old bake. A plugin the stamp does not vouch for, or
// whose length it recorded otherwise, is baked again anyway.
void check_stamp_age(const fs::path& root, CheckReport* r, const Known& k) {
  std::error_code ec;
  const fs::path stamp = root / kDataDir / kCacheDir / kStampFile;
  const auto stamped = fs::last_write_time(stamp, ec);
  const std::optional<std::string> text = read_file(stamp);
  if (ec || !text) {
    return;
  }
  for (const std::string& guid : k.enabled_rows) {
    const fs::path entry = root / kPluginsDir / guid / kPluginEntry;
    const auto edited = fs::last_write_time(entry, ec);
    if (ec || edited <= stamped) continue;
    const auto size = fs::file_size(entry, ec);
    if (!ec && stamped_length(*text, guid) == size) {
      r->verdict.warnings.push_back("staged plugin " + guid +
                                    "'s main.lua is newer than the bake stamp: if it was edited "
                                    "to the same length the old bake stays; q2mods clean rebakes");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The persisted redirect list: the native layer arms every line at process start, before the
// loader can drop a stale one.

// Sorts one line that process start accepts into the report's issue lists.
void classify_redirect(RedirectIssue issue, const fs::path& root, const Known& k, CheckReport* r) {
  const std::string data_prefix = (root / kDataDir).string() + "/";
  const std::string content_prefix = r->content_root.empty() ? "" : r->content_root + "/";
  if (starts_with(issue.target, data_prefix)) {
    const std::string rest = issue.target.substr(data_prefix.size());
    issue.owner = rest.substr(0, rest.find('/'));
  }
  std::error_code ec;
  // The native layer arms only targets under the root it launches, absolute and normalised.
  std::string own = fs::absolute(root, ec).lexically_normal().string();
  while (own.size() > 1 && own.back() == '/') own.pop_back();
  if (!starts_with(issue.target, own + "/")) {
    r->redirect_outside_root.push_back(issue);
    return;
  }
  if (!fs::is_regular_file(issue.target, ec)) {
    r->redirect_missing_target.push_back(issue);
  }
  if (!issue.owner.empty() && issue.owner != kCacheDir && !k.enabled_rows.count(issue.owner)) {
    r->redirect_disabled_owner.push_back(issue);
  }
  if (!content_prefix.empty() && !starts_with(issue.content, content_prefix)) {
    r->redirect_outside_content.push_back(issue);
  }
}

void judge_redirects(CheckReport* r) {
  for (const RedirectIssue& i : r->redirect_malformed) {
    r->verdict.add(redirect_line_skipped(i.line, "skipped (" + i.reason + ")"));
  }
  for (const RedirectIssue& i : r->redirect_missing_target) {
    r->verdict.add(redirect_target_missing(i.line, i.target));
  }
  std::map<std::string, std::size_t> by_owner;
  for (const RedirectIssue& i : r->redirect_disabled_owner) {
    ++by_owner[i.owner];
  }
  for (const auto& [owner, lines] : by_owner) {
    r->verdict.add(disabled_owner_redirects(owner, lines));
  }
  if (!r->redirect_outside_root.empty()) {
    r->verdict.add(redirects_outside_root(r->redirect_outside_root.size()));
  }
  for (const RedirectIssue& i : r->redirect_outside_content) {
    r->verdict.warnings.push_back("redirects.txt line " + std::to_string(i.line) +
                                  ": content path outside the content root: " + i.content);
  }
}

void check_redirects(const fs::path& root, CheckReport* r, const Known& k) {
  const std::optional<std::string> list = read_file(root / kDataDir / kCacheDir / kRedirectList);
  if (!list) {
    return;
  }
  r->redirects_present = true;
  // Read as process start reads it, so both name the same lines with the same reasons.
  q2mods::parse_redirect_list(
      *list,
      [&](std::size_t line, std::string_view content, std::string_view target) {
        ++r->redirect_lines;
        RedirectIssue issue;
        issue.line = line;
        issue.content = content;
        issue.target = target;
        classify_redirect(std::move(issue), root, k, r);
      },
      [&](const q2mods::BadRedirectLine& bad) {
        ++r->redirect_lines;
        RedirectIssue issue;
        issue.line = bad.line_number;
        issue.content = bad.text;
        issue.reason = bad.reason;
        r->redirect_malformed.push_back(std::move(issue));
      });
  judge_redirects(r);
}

// ---------------------------------------------------------------------------------------------
// The ledger, the markers and the value files

void check_ledger(const fs::path& root, CheckReport* r) {
  PrequelProfile prequel;
  std::string error;
  if (!load_prequel_profile(root.string(), &prequel, &error) || prequel.store_dir.empty() ||
      prequel.ledger_file.empty()) {
    r->verdict.warnings.push_back("the prequel-content profile cannot be read: " + error);
    return;
  }
  // The launcher keeps it in the store beside the mods root.
  const fs::path ledger = root.parent_path() / prequel.store_dir / prequel.ledger_file;
  r->ledger_path = ledger.string();
  const std::optional<std::string> text = read_file(ledger);
  if (!text) {
    return;
  }
  r->ledger_present = true;
  std::error_code ec;
  for (const std::string& line : split_lines(*text)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) {
      LedgerEntry entry;
      entry.path = line.substr(tab + 1);
      entry.present = fs::exists(entry.path, ec);
      r->ledger.push_back(entry);
    }
  }
}

// True when some part of the runtime tests for a marker file of this name.
bool known_marker(const std::string& name) {
  const auto named = [&](const Marker& m) { return m.name == name; };
  return std::any_of(kMarkers.begin(), kMarkers.end(), named) ||
         std::any_of(kHarnessMarkers.begin(), kHarnessMarkers.end(), named);
}

void check_markers(const fs::path& root, CheckReport* r) {
  std::error_code ec;
  const auto present = [&](const auto& list) {
    for (const Marker& m : list) {
      const fs::path path = root / std::string(m.name);
      if (fs::is_directory(path, ec)) {
        // The runtime tests for a regular file: a directory of that name never switches it.
        r->verdict.warnings.push_back("marker " + std::string(m.name) +
                                      " is a directory: the runtime tests for a file and never "
                                      "sees it");
      } else if (fs::exists(path, ec)) {
        r->markers.emplace_back(m.name);
      }
    }
  };
  present(kMarkers);
  present(kHarnessMarkers);
  std::sort(r->markers.begin(), r->markers.end());
  // The harness polls its markers: every one left from an earlier session fires at the first
  // poll of the next launch.
  std::vector<std::string> armed;
  for (const Marker& m : kHarnessMarkers) {
    if (std::find(r->markers.begin(), r->markers.end(), m.name) != r->markers.end()) {
      armed.emplace_back(m.name);
    }
  }
  if (fs::exists(root / kHarnessProgressFile, ec)) {
    armed.emplace_back(kHarnessProgressFile);
  }
  std::sort(armed.begin(), armed.end());
  if (!armed.empty()) {
    r->verdict.notes.push_back("harness files present: " + join(armed, ", ") +
                               " -- the next launch's first poll fires each marker; q2mods clean "
                               "--markers removes them");
  }
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if ((ends_with(name, ".on") || ends_with(name, ".off")) && !known_marker(name)) {
      r->unknown_markers.push_back(name);
    }
  }
  std::sort(r->unknown_markers.begin(), r->unknown_markers.end());
  for (const std::string& name : r->unknown_markers) {
    r->verdict.warnings.push_back("marker file " + name + " is not one the runtime knows");
  }
}

// The first run of letters, digits and hyphens: what the runtime takes from a value file.
std::string first_value_run(const std::string& text) {
  std::string run;
  for (const char c : text) {
    const bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (word) {
      run += c;
    } else if (!run.empty()) {
      break;
    }
  }
  return run;
}

void check_value_files(const fs::path& root, CheckReport* r) {
  for (const ValueFile& v : kValueFiles) {
    const std::string name(v.name);
    if (const std::optional<std::string> text = read_file(root / name)) {
      r->value_files.push_back(name + " = " + first_value_run(*text));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// On request: the host scripts and the plugins' syntax

// The host's scripts, by the names the runtime's host profile gives: without them nothing runs.
void check_host_scripts(const fs::path& root, CheckReport* r) {
  std::vector<std::string> names;
  std::string error;
  if (!load_host_scripts(root.string(), &names, &error)) {
    r->verdict.warnings.push_back("the host profile cannot be read: " + error);
    return;
  }
  std::error_code ec;
  for (const std::string& name : names) {
    const std::string rel = std::string(q2host::kScriptDir) + "/" + name;
    if (!fs::is_regular_file(fs::path(r->content_root) / rel, ec)) {
      r->host_scripts_missing.push_back(rel);
      r->verdict.add(host_script_missing(rel, r->content_root));
    }
  }
}

// The file's text, or the reason it cannot be read (an unreadable file is not "missing").
std::optional<std::string> readable_text(const fs::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  return buf.str();
}

// Compiles one Lua file as a text chunk named `chunk`, as the runtime names it; a file that is
// not there is left to the other checks. Returns the reason it fails, or "".
std::string compile_file(const fs::path& path, const std::string& chunk) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return "";
  }
  std::string why;
  const std::optional<std::string> text = readable_text(path, &why);
  if (!text) {
    return "cannot be read: " + why;
  }
  std::string error;
  return compile_text_chunk(*text, chunk, &error) ? "" : "does not compile: " + error;
}

// Compiles each staged main.lua as the loader does (text only), the entry and every Lua file of
// runtime/ as the entry and the module loader do; runs none of it.
void check_syntax(const fs::path& root, const fs::path& plugins, CheckReport* r) {
  r->syntax_checked = true;
  std::error_code ec;
  const auto failed = [r](const std::string& what, const std::string& key, const std::string& why) {
    r->syntax_errors.push_back(key + ": " + why);
    r->verdict.problems.push_back(what + " " + why);
  };
  if (const std::string why = compile_file(root / kEntryFile, kEntryFile); !why.empty()) {
    failed(kEntryFile, kEntryFile, why);
  }
  std::vector<std::string> runtime_files;
  for (auto it = fs::recursive_directory_iterator(root / kRuntimeDir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().extension() == ".lua") {
      runtime_files.push_back(it->path().lexically_relative(root).generic_string());
    }
  }
  std::sort(runtime_files.begin(), runtime_files.end());
  for (const std::string& rel : runtime_files) {
    if (const std::string why = compile_file(root / rel, rel); !why.empty()) {
      failed(rel, rel, why);
    }
  }
  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(plugins, ec)) {
    dirs.push_back(e.path().filename().string());
  }
  std::sort(dirs.begin(), dirs.end());
  for (const std::string& guid : dirs) {
    const std::string chunk = std::string(kPluginsDir) + "/" + guid + "/" + kPluginEntry;
    if (const std::string why = compile_file(plugins / guid / kPluginEntry, chunk); !why.empty()) {
      failed("plugin " + guid, guid, why);
    }
  }
}

}  // namespace

bool check_mods_root(const std::string& mods_root, const CheckOptions& options, CheckReport* r,
                     std::string* error) {
  const fs::path root = absolute_path(mods_root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = "mods root is not a directory: " + mods_root;
    return false;
  }
  r->mods_root = root.string();
  if (!options.content_root.empty()) {
    r->content_root = absolute_path(options.content_root).string();
  }
  const fs::path plugins = root / kPluginsDir;
  check_entry(root, r);
  Known known = load_known(root, r);
  check_enabled_set(root, r, &known);
  check_rows(plugins, r, &known);
  check_staged_dirs(plugins, r, known);
  check_stamp_age(root, r, known);
  check_redirects(root, r, known);
  check_ledger(root, r);
  check_markers(root, r);
  check_value_files(root, r);
  if (!r->content_root.empty()) {
    check_host_scripts(root, r);
  }
  if (options.syntax) {
    check_syntax(root, plugins, r);
  }
  return true;
}

}  // namespace q2cli
