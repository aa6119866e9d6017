// The check report for a person (text) and for scripts (JSON).
#include "check.hpp"
#include "fs_util.hpp"
#include "text_safe.hpp"

namespace q2cli {
namespace {

// An empty list becomes the word "none", so a heading that is printed in every report still has
// something after it. Each item goes through one_line before the join, so {"a", "b"} comes out as
// "a, b".
std::string list_or_none(const std::vector<std::string>& items) {
  std::vector<std::string> safe;
  for (const std::string& item : items) {
    safe.push_back(one_line(item));
  }
  return items.empty() ? "none" : join(safe, ", ");
}

Json issues_json(const std::vector<RedirectIssue>& issues) {
  Json a = Json::array();
  for (const RedirectIssue& i : issues) {
    a.push(Json::object()
               .set("line", i.line)
               .set("content", i.content)
               .set("target", i.target)
               .set("owner", i.owner)
               .set("reason", i.reason));
  }
  return a;
}

}  // namespace

// Builds the whole text in one string and leaves terminal escaping to the caller. Malformed and
// outside-root redirect lines appear here only as counts; check_json gives each of them in full.
std::string render_check(const CheckReport& r) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("mods root " + r.mods_root);
  if (r.enabled_status == "ok") {
    // The two numbers differ when a GUID repeats, because enabled holds distinct ones: three lines
    // naming two plugins give "3 line(s), 2 guid(s)".
    line("enabled-mods.txt: " + std::to_string(r.enabled_lines) + " line(s), " +
         std::to_string(r.enabled.size()) + " guid(s)" + (r.companion_on ? ", companion on" : ""));
  } else {
    line("enabled-mods.txt " + r.enabled_status + " -- base plugins only");
  }
  if (!r.unknown.empty()) {
    line("  unknown, ignored: " + join(r.unknown, ", "));
  }
  // This heading, "not staged" and "optional off" are printed even when empty, as in "loads (0):
  // none", while the headings for unusual findings are left out when there is nothing to list.
  line("loads (" + std::to_string(r.loads.size()) + "): " + list_or_none(r.loads));
  if (!r.base_missing.empty()) {
    line("base plugins not staged (fail to load): " + join(r.base_missing, ", "));
  }
  line("not staged: " + list_or_none(r.not_staged));
  line("optional off: " + list_or_none(r.off));
  if (!r.staged_without_main.empty()) {
    line("staged without main.lua: " + list_or_none(r.staged_without_main));
  }
  if (!r.staged_not_pinned.empty()) {
    line("staged, not in the pinned set: " + list_or_none(r.staged_not_pinned));
  }
  if (r.redirects_present) {
    line("redirects.txt: " + std::to_string(r.redirect_lines) + " line(s), " +
         std::to_string(r.redirect_malformed.size()) + " malformed, " +
         std::to_string(r.redirect_missing_target.size()) + " with a missing target, " +
         std::to_string(r.redirect_disabled_owner.size()) + " owned by a disabled plugin, " +
         std::to_string(r.redirect_outside_root.size()) + " outside this mods root");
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
  // A ledger file that exists but has no entries still takes this branch and reports 0 protected
  // and 0 gone; the else branch is for no ledger at all.
  if (r.ledger_present) {
    std::size_t protected_count = 0;
    for (const LedgerEntry& e : r.ledger) {
      // An entry counts at most once, so the subtraction below cannot wrap. Five entries with
      // three files present give "3 protected file(s), 2 gone".
      protected_count += e.present ? 1 : 0;
    }
    line("ledger " + r.ledger_path + ": " + std::to_string(protected_count) +
         " protected file(s), " + std::to_string(r.ledger.size() - protected_count) + " gone");
    for (const LedgerEntry& e : r.ledger) {
      // Both labels are padded to twelve characters so the paths line up.
      line(std::string(e.present ? "  protected " : "  gone      ") + e.path);
    }
  } else {
    line("ledger: none" + (r.ledger_path.empty() ? "" : " at " + r.ledger_path));
  }
  line("markers: " + list_or_none(r.markers));
  if (!r.value_files.empty()) {
    line("value files: " + join(r.value_files, ", "));
  }
  // Without a content root the missing list is empty because nothing was looked at, and printing
  // "present" would then be false.
  if (!r.content_root.empty()) {
    line("host scripts: " + (r.host_scripts_missing.empty()
                                 ? std::string("present")
                                 : "missing " + join(r.host_scripts_missing, ", ")));
  }
  // The flag is needed because an empty error list looks the same whether every file compiled or
  // none was tried.
  line(r.syntax_checked
           ? "syntax: " + std::to_string(r.syntax_errors.size()) +
                 " file(s) of bootstrap.lua, runtime/ and main.lua do not compile or cannot be read"
           : "syntax: not checked (--syntax compiles bootstrap.lua, runtime/ and every main.lua; "
             "nothing runs)");
  return out + r.verdict.render();
}

// Writes every key whatever the root's state, so a missing file shows as a false flag, a zero or
// an empty array and not as an absent key.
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
                            .set("outside_content", issues_json(r.redirect_outside_content))
                            .set("outside_root", issues_json(r.redirect_outside_root)))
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
  // The verdict adds its own members to the top level of this same document.
  r.verdict.to_json(out);
  return out;
}

}  // namespace q2cli
