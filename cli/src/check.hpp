// What a mods root would do at its next launch, worked out from its files alone.
#pragma once

#include <string>
#include <vector>

#include "json.hpp"
#include "verdict.hpp"

namespace q2cli {

struct RedirectIssue {
  std::size_t line = 0;  // from 1
  std::string content;
  std::string target;
  std::string owner;   // the plugin data directory the target lies in, or empty
  std::string reason;  // why process start refuses the line, for a malformed one
};

struct LedgerEntry {
  std::string path;
  bool present = false;  // protected only while the placed file exists
};

struct CheckReport {
  std::string mods_root;
  std::string content_root;  // empty when not given

  // The enabled-set file as the loader reads it.
  std::string enabled_status;  // "ok", "missing" or the loader's refusal reason
  std::size_t enabled_lines = 0;
  std::vector<std::string> enabled;  // distinct GUIDs in file order
  std::vector<std::string> unknown;  // outside the known set, byte order
  bool companion_on = false;

  std::vector<std::string> loads;         // "GUID VERSION", pinned order, staged rows only
  std::vector<std::string> load_order;    // GUIDs the loader tries, in order (base rows always)
  std::vector<std::string> base_missing;  // base rows without main.lua: they fail to load
  std::vector<std::string> not_staged;    // enabled optional rows without main.lua
  std::vector<std::string> off;           // optional rows not enabled
  std::vector<std::string> staged_without_main;
  std::vector<std::string> staged_not_pinned;

  bool redirects_present = false;
  std::size_t redirect_lines = 0;
  std::vector<RedirectIssue> redirect_malformed;
  std::vector<RedirectIssue> redirect_missing_target;
  std::vector<RedirectIssue> redirect_disabled_owner;
  std::vector<RedirectIssue> redirect_outside_content;
  std::vector<RedirectIssue> redirect_outside_root;  // targets under another (earlier) root

  std::string ledger_path;
  bool ledger_present = false;
  std::vector<LedgerEntry> ledger;

  std::vector<std::string> markers;          // known marker files present
  std::vector<std::string> unknown_markers;  // other *.on / *.off files
  std::vector<std::string> value_files;      // "language.txt = pt-BR" and the like

  std::vector<std::string> host_scripts_missing;  // below the content root, when one is given
  bool syntax_checked = false;
  std::vector<std::string> syntax_errors;  // "GUID: message" per main.lua that does not compile

  Verdict verdict;
};

struct CheckOptions {
  std::string content_root;  // empty: the host scripts and content paths are not checked
  bool syntax = false;       // compile every staged main.lua (nothing runs)
};

// False (with `error`) only when the mods root cannot be examined at all.
bool check_mods_root(const std::string& mods_root, const CheckOptions& options, CheckReport* report,
                     std::string* error);

std::string render_check(const CheckReport& report);
Json check_json(const CheckReport& report);

}  // namespace q2cli
