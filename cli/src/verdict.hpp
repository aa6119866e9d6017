// One judgement for check and launch: what is a problem (exit status 1), a warning or a note.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "json.hpp"

namespace q2cli {

enum class Severity { kNote, kWarning, kProblem };

struct Finding {
  Severity severity = Severity::kNote;
  std::string text;
};

struct Verdict {
  std::vector<std::string> problems;  // something would fail or failed
  std::vector<std::string> warnings;  // works, but not as the player would expect
  std::vector<std::string> notes;     // worth knowing, nothing wrong

  void add(const Finding& f);
  bool ok() const { return problems.empty(); }
  // "warning: ..." lines, "problem: ..." lines and the result line.
  std::string render() const;
  // Sets "ok", "problems", "warnings" and "notes" on `object`.
  void to_json(Json& object) const;
  // The findings again, problems first, each list in its order.
  std::vector<Finding> findings() const;
  bool has(const std::string& text) const;
};

// The facts both commands meet, worded and judged once.
Finding enabled_set_unusable(const std::string& reason);  // the loader's refusal reason
Finding redirect_line_skipped(std::size_t line, const std::string& why);
Finding disabled_owner_redirects(const std::string& owner, std::size_t lines);
// Lines whose targets lie outside the mods root: it was moved or copied since it last launched.
Finding redirects_outside_root(std::size_t lines);
// A line whose target lies in this root but is gone: skipped at process start, baked again.
Finding redirect_target_missing(std::size_t line, const std::string& target);
Finding write_guard_hit(bool refused, const std::string& path);
Finding config_not_written(const std::string& path);
Finding host_script_missing(const std::string& rel, const std::string& content_root);

// " (did you mean X?)" when `guid` equals a known GUID but for letter case, else "".
std::string did_you_mean(const std::string& guid, const std::vector<std::string>& known);

}  // namespace q2cli
