#include "check.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "fs_util.hpp"
#include "pinned.hpp"
#include "q2host/content_scripts.hpp"

namespace q2cli {
namespace {

constexpr std::size_t kEnabledMaxBytes = 65536;
constexpr const char* kCacheDir = "_sjson_cache";

// Marker files the runtime tests for, by name.
const std::vector<std::string> kMarkers = {
    "write-guard.on", "log-debug.on", "probe-sjson-stub",  "sjson-passthrough",
    "arena-probe.on", "text-fix.off", "install-panel.off", "mapsweep.on",
    "quorvalerun.on", "boonprobe.on", "binkprobe.on",      "flipprobe.on",
    "gateprobe.on",   "duoprobe.on",  "installpanel.on",   "textprobe.on"};
const std::vector<std::string> kValueFiles = {"language.txt", "install-panel-timeout"};

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\f\v");
  if (b == std::string::npos) {
    return "";
  }
  return s.substr(b, s.find_last_not_of(" \t\f\v") - b + 1);
}

// The enabled-set file exactly as the loader reads it.
void read_enabled(const fs::path& root, CheckReport* r, std::set<std::string>* set) {
  const std::optional<std::string> text = read_file(root / "enabled-mods.txt");
  if (!text) {
    r->enabled_status = "is missing or unreadable";
    return;
  }
  if (text->size() > kEnabledMaxBytes) {
    r->enabled_status = "is unreasonably large (" + std::to_string(text->size()) + " B)";
    return;
  }
  if (text->find('\0') != std::string::npos) {
    r->enabled_status = "contains NUL bytes";
    return;
  }
  r->enabled_status = "ok";
  for (std::string line : split_lines(*text)) {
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
}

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

// Compiles each staged main.lua as the loader does (text only); runs none of it.
void check_syntax(const fs::path& plugins, CheckReport* r) {
  r->syntax_checked = true;
  std::error_code ec;
  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(plugins, ec)) {
    dirs.push_back(e.path().filename().string());
  }
  std::sort(dirs.begin(), dirs.end());
  for (const std::string& guid : dirs) {
    const std::optional<std::string> text = read_file(plugins / guid / "main.lua");
    std::string error;
    if (text && !compile_text_chunk(*text, "plugins/" + guid + "/main.lua", &error)) {
      r->syntax_errors.push_back(guid + ": " + error);
      r->verdict.problems.push_back("plugin " + guid + " does not compile: " + error);
    }
  }
}

}  // namespace

bool check_mods_root(const std::string& mods_root, const CheckOptions& options, CheckReport* r,
                     std::string* error) {
  const std::string& content_root = options.content_root;
  const fs::path root = absolute_path(mods_root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = "mods root is not a directory: " + mods_root;
    return false;
  }
  r->mods_root = root.string();
  if (!content_root.empty()) {
    r->content_root = absolute_path(content_root).string();
  }
  if (!fs::is_regular_file(root / "bootstrap.lua", ec)) {
    r->verdict.problems.push_back("bootstrap.lua is missing: nothing of the runtime runs");
  }

  PinnedSet pinned;
  std::string pinned_error;
  const bool have_pinned = load_pinned_set(root.string(), &pinned, &pinned_error);
  if (!have_pinned) {
    r->verdict.problems.push_back("the pinned set cannot be read: " + pinned_error);
  }

  std::set<std::string> set;
  read_enabled(root, r, &set);
  if (r->enabled_status != "ok") {
    r->verdict.add(enabled_set_unusable(r->enabled_status));
  }

  std::set<std::string> known = {pinned.companion_guid};
  std::set<std::string> enabled_rows;  // what is_enabled answers true for
  for (const PinnedRow& row : pinned.rows) {
    known.insert(row.guid);
  }
  const std::vector<std::string> known_list(known.begin(), known.end());
  r->companion_on = have_pinned && set.count(pinned.companion_guid) > 0;
  for (const std::string& guid : set) {
    if (have_pinned && !known.count(guid)) {
      r->unknown.push_back(guid);  // std::set iterates in byte order
      r->verdict.warnings.push_back("unknown guid in enabled-mods.txt, ignored: " + guid +
                                    did_you_mean(guid, known_list));
    }
  }

  const fs::path plugins = root / "plugins";
  for (const PinnedRow& row : pinned.rows) {
    const bool staged = fs::is_regular_file(plugins / row.guid / "main.lua", ec);
    if (!row.optional || (set.count(row.guid) && staged)) {
      r->load_order.push_back(row.guid);
    }
    if (!row.optional) {
      enabled_rows.insert(row.guid);
      if (staged) {
        r->loads.push_back(row.guid + " " + row.version);
      } else {
        r->base_missing.push_back(row.guid);
        r->verdict.problems.push_back("base plugin " + row.guid +
                                      " is not staged: it fails to load");
      }
    } else if (set.count(row.guid)) {
      enabled_rows.insert(row.guid);
      if (staged) {
        r->loads.push_back(row.guid + " " + row.version);
      } else {
        r->not_staged.push_back(row.guid);
        r->verdict.warnings.push_back("enabled plugin " + row.guid + " is not staged");
      }
    } else {
      r->off.push_back(row.guid);
    }
  }

  if (fs::is_directory(plugins, ec)) {
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator(plugins, ec)) {
      if (e.is_directory(ec)) {
        dirs.push_back(e.path().filename().string());
      }
    }
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& guid : dirs) {
      if (!fs::is_regular_file(plugins / guid / "main.lua", ec)) {
        r->staged_without_main.push_back(guid);
        r->verdict.warnings.push_back("staged plugin " + guid + " has no main.lua");
      }
      if (have_pinned && !known.count(guid)) {
        r->staged_not_pinned.push_back(guid);
        r->verdict.warnings.push_back("staged plugin " + guid +
                                      " is not in the pinned set: it never loads" +
                                      did_you_mean(guid, known_list));
      }
    }
  } else {
    r->verdict.problems.push_back("plugins/ is missing");
  }

  // The persisted redirect list: the native layer arms every line at process start, before the
  // loader can drop a stale one.
  const fs::path list_path = root / "plugins_data" / kCacheDir / "redirects.txt";
  if (const std::optional<std::string> list = read_file(list_path)) {
    r->redirects_present = true;
    const std::string data_prefix = (root / "plugins_data").string() + "/";
    const std::string content_prefix = r->content_root.empty() ? "" : r->content_root + "/";
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < list->size()) {
      std::size_t end = list->find('\n', start);
      if (end == std::string::npos) {
        end = list->size();
      }
      const std::string line = list->substr(start, end - start);
      start = end + 1;
      ++number;
      if (line.empty()) {
        continue;
      }
      ++r->redirect_lines;
      RedirectIssue issue;
      issue.line = number;
      const auto tab = line.find('\t');
      if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
        issue.content = line;
        r->redirect_malformed.push_back(issue);
        continue;
      }
      issue.content = line.substr(0, tab);
      issue.target = line.substr(tab + 1);
      if (starts_with(issue.target, data_prefix)) {
        const std::string rest = issue.target.substr(data_prefix.size());
        issue.owner = rest.substr(0, rest.find('/'));
      }
      if (!fs::is_regular_file(issue.target, ec)) {
        r->redirect_missing_target.push_back(issue);
      }
      if (!issue.owner.empty() && issue.owner != kCacheDir && !enabled_rows.count(issue.owner)) {
        r->redirect_disabled_owner.push_back(issue);
      }
      if (!content_prefix.empty() && !starts_with(issue.content, content_prefix)) {
        r->redirect_outside_content.push_back(issue);
      }
    }
    for (const RedirectIssue& i : r->redirect_malformed) {
      r->verdict.add(redirect_line_skipped(i.line, "is not content<TAB>target"));
    }
    for (const RedirectIssue& i : r->redirect_missing_target) {
      r->verdict.problems.push_back("redirects.txt line " + std::to_string(i.line) +
                                    ": target missing: " + i.target);
    }
    std::map<std::string, std::size_t> by_owner;
    for (const RedirectIssue& i : r->redirect_disabled_owner) {
      ++by_owner[i.owner];
    }
    for (const auto& [owner, lines] : by_owner) {
      r->verdict.add(disabled_owner_redirects(owner, lines));
    }
    for (const RedirectIssue& i : r->redirect_outside_content) {
      r->verdict.warnings.push_back("redirects.txt line " + std::to_string(i.line) +
                                    ": content path outside the content root: " + i.content);
    }
  }

  PrequelProfile prequel;
  std::string prequel_error;
  if (load_prequel_profile(root.string(), &prequel, &prequel_error) && !prequel.store_dir.empty() &&
      !prequel.ledger_file.empty()) {
    const fs::path ledger = root.parent_path() / prequel.store_dir / prequel.ledger_file;
    r->ledger_path = ledger.string();
    if (const std::optional<std::string> text = read_file(ledger)) {
      r->ledger_present = true;
      for (const std::string& line : split_lines(*text)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
          continue;
        }
        LedgerEntry entry;
        entry.path = line.substr(tab + 1);
        entry.present = fs::exists(entry.path, ec);
        r->ledger.push_back(entry);
      }
    }
  } else {
    r->verdict.warnings.push_back("the prequel-content profile cannot be read: " + prequel_error);
  }

  for (const std::string& m : kMarkers) {
    if (fs::exists(root / m, ec)) {
      r->markers.push_back(m);
    }
  }
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if ((ends_with(name, ".on") || ends_with(name, ".off")) &&
        std::find(kMarkers.begin(), kMarkers.end(), name) == kMarkers.end()) {
      others.push_back(name);
    }
  }
  std::sort(others.begin(), others.end());
  r->unknown_markers = others;
  for (const std::string& name : others) {
    r->verdict.warnings.push_back("marker file " + name + " is not one the runtime knows");
  }
  for (const std::string& v : kValueFiles) {
    if (const std::optional<std::string> text = read_file(root / v)) {
      r->value_files.push_back(v + " = " + first_value_run(*text));
    }
  }
  if (!r->content_root.empty()) {
    check_host_scripts(root, r);
  }
  if (options.syntax) {
    check_syntax(plugins, r);
  }
  return true;
}

namespace {

std::string list_or_none(const std::vector<std::string>& items) {
  return items.empty() ? "none" : join(items, ", ");
}

Json issues_json(const std::vector<RedirectIssue>& issues) {
  Json a = Json::array();
  for (const RedirectIssue& i : issues) {
    a.push(Json::object()
               .set("line", i.line)
               .set("content", i.content)
               .set("target", i.target)
               .set("owner", i.owner));
  }
  return a;
}

}  // namespace

std::string render_check(const CheckReport& r) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("mods root " + r.mods_root);
  if (r.enabled_status == "ok") {
    line("enabled-mods.txt: " + std::to_string(r.enabled_lines) + " line(s), " +
         std::to_string(r.enabled.size()) + " guid(s)" + (r.companion_on ? ", companion on" : ""));
  } else {
    line("enabled-mods.txt " + r.enabled_status + " -- base plugins only");
  }
  if (!r.unknown.empty()) {
    line("  unknown, ignored: " + join(r.unknown, ", "));
  }
  line("loads (" + std::to_string(r.loads.size()) + "): " + list_or_none(r.loads));
  if (!r.base_missing.empty()) {
    line("base plugins not staged (fail to load): " + join(r.base_missing, ", "));
  }
  line("not staged: " + list_or_none(r.not_staged));
  line("optional off: " + list_or_none(r.off));
  if (!r.staged_without_main.empty()) {
    line("staged without main.lua: " + join(r.staged_without_main, ", "));
  }
  if (!r.staged_not_pinned.empty()) {
    line("staged, not in the pinned set: " + join(r.staged_not_pinned, ", "));
  }
  if (r.redirects_present) {
    line("redirects.txt: " + std::to_string(r.redirect_lines) + " line(s), " +
         std::to_string(r.redirect_malformed.size()) + " malformed, " +
         std::to_string(r.redirect_missing_target.size()) + " with a missing target, " +
         std::to_string(r.redirect_disabled_owner.size()) + " owned by a disabled plugin");
    for (const RedirectIssue& i : r.redirect_missing_target) {
      line("  missing target (line " + std::to_string(i.line) + "): " + i.content + " -> " +
           i.target);
    }
    for (const RedirectIssue& i : r.redirect_disabled_owner) {
      line("  disabled owner " + i.owner + " (line " + std::to_string(i.line) + "): " + i.content);
    }
  } else {
    line("redirects.txt: none (first launch or cache cleared)");
  }
  if (r.ledger_present) {
    std::size_t protected_count = 0;
    for (const LedgerEntry& e : r.ledger) {
      protected_count += e.present ? 1 : 0;
    }
    line("ledger " + r.ledger_path + ": " + std::to_string(protected_count) +
         " protected file(s), " + std::to_string(r.ledger.size() - protected_count) + " gone");
    for (const LedgerEntry& e : r.ledger) {
      line(std::string(e.present ? "  protected " : "  gone      ") + e.path);
    }
  } else {
    line("ledger: none" + (r.ledger_path.empty() ? "" : " at " + r.ledger_path));
  }
  line("markers: " + list_or_none(r.markers));
  if (!r.value_files.empty()) {
    line("value files: " + join(r.value_files, ", "));
  }
  if (!r.content_root.empty()) {
    line("host scripts: " + (r.host_scripts_missing.empty()
                                 ? std::string("present")
                                 : "missing " + join(r.host_scripts_missing, ", ")));
  }
  line(r.syntax_checked ? "syntax: " + std::to_string(r.syntax_errors.size()) +
                              " main.lua file(s) do not compile"
                        : "syntax: not checked (--syntax compiles every main.lua; nothing runs)");
  return out + r.verdict.render();
}

Json check_json(const CheckReport& r) {
  Json ledger = Json::array();
  for (const LedgerEntry& e : r.ledger) {
    ledger.push(Json::object().set("path", e.path).set("protected", e.present));
  }
  Json out = Json::object();
  out.set("mods_root", r.mods_root)
      .set("content_root", r.content_root)
      .set("enabled_file", Json::object()
                               .set("status", r.enabled_status)
                               .set("lines", r.enabled_lines)
                               .set("guids", Json::strings(r.enabled))
                               .set("unknown", Json::strings(r.unknown))
                               .set("companion_on", r.companion_on))
      .set("loads", Json::strings(r.loads))
      .set("base_missing", Json::strings(r.base_missing))
      .set("not_staged", Json::strings(r.not_staged))
      .set("off", Json::strings(r.off))
      .set("staged_without_main", Json::strings(r.staged_without_main))
      .set("staged_not_pinned", Json::strings(r.staged_not_pinned))
      .set("redirects", Json::object()
                            .set("present", r.redirects_present)
                            .set("lines", r.redirect_lines)
                            .set("malformed", issues_json(r.redirect_malformed))
                            .set("missing_target", issues_json(r.redirect_missing_target))
                            .set("disabled_owner", issues_json(r.redirect_disabled_owner))
                            .set("outside_content", issues_json(r.redirect_outside_content)))
      .set("ledger", Json::object()
                         .set("path", r.ledger_path)
                         .set("present", r.ledger_present)
                         .set("files", ledger))
      .set("markers", Json::strings(r.markers))
      .set("unknown_markers", Json::strings(r.unknown_markers))
      .set("value_files", Json::strings(r.value_files))
      .set("host_scripts_missing", Json::strings(r.host_scripts_missing))
      .set("syntax", Json::object()
                         .set("checked", r.syntax_checked)
                         .set("errors", Json::strings(r.syntax_errors)));
  r.verdict.to_json(out);
  return out;
}

}  // namespace q2cli
