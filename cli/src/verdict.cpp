// The shared judgements of check and launch and their rendering.
#include "verdict.hpp"

#include <algorithm>
#include <cctype>

#include "layout.hpp"

namespace q2cli {

// The severity survives only as the choice of list, and each list keeps arrival order. render,
// to_json, findings and has all read these three lists.
void Verdict::add(const Finding& f) {
  switch (f.severity) {
    case Severity::kProblem:
      problems.push_back(f.text);
      break;
    case Severity::kWarning:
      warnings.push_back(f.text);
      break;
    case Severity::kNote:
      notes.push_back(f.text);
      break;
  }
}

// Notes come first and problems last, so the gravest lines stand right above the closing result
// line.
std::string Verdict::render() const {
  std::string out;
  for (const std::string& n : notes) {
    out += "note: " + n + "\n";
  }
  for (const std::string& w : warnings) {
    out += "warning: " + w + "\n";
  }
  for (const std::string& p : problems) {
    out += "problem: " + p + "\n";
  }
  // With one problem, two warnings, no notes and ok() false, this gives "result: FAIL (1
  // problem(s), 2 warning(s), 0 note(s))".
  out += std::string("result: ") + (ok() ? "OK" : "FAIL") + " (" + std::to_string(problems.size()) +
         " problem(s), " + std::to_string(warnings.size()) + " warning(s), " +
         std::to_string(notes.size()) + " note(s))\n";
  return out;
}

void Verdict::to_json(Json& object) const {
  object.set("ok", ok())
      .set("problems", Json::strings(problems))
      .set("warnings", Json::strings(warnings))
      .set("notes", Json::strings(notes));
}

// Turns the lists back into findings, problems first. Order within a severity is kept, but the
// order in which different severities were added is lost.
std::vector<Finding> Verdict::findings() const {
  std::vector<Finding> out;
  // The pairs hold pointers so that the lists are not copied. All three pairs must have the same
  // type for the braced list to compile.
  for (const auto& [severity, texts] :
       {std::pair{Severity::kProblem, &problems}, std::pair{Severity::kWarning, &warnings},
        std::pair{Severity::kNote, &notes}}) {
    for (const std::string& text : *texts) {
      out.push_back({severity, text});
    }
  }
  return out;
}

// Matches a whole text exactly, whatever its severity; part of a message does not count.
bool Verdict::has(const std::string& text) const {
  for (const auto* texts : {&problems, &warnings, &notes}) {
    if (std::find(texts->begin(), texts->end(), text) != texts->end()) return true;
  }
  return false;
}

// The wording of `reason` decides both the ending and the severity, so a reworded reason changes
// the verdict: "is missing or unreadable" must match in full, "is unreasonably large" only as a
// prefix.
Finding enabled_set_unusable(const std::string& reason) {
  // The loader's reason gives the file's size only: the user also needs the bound it broke.
  const std::string text =
      "enabled-mods.txt " + reason +
      (reason.starts_with("is unreasonably large")
           ? " -- the loader reads at most " + std::to_string(kEnabledMaxBytes) +
                 " B, so it loads the base plugins only"
           : " -- the loader loads the base plugins only");
  // A missing file is a plain first start; a damaged one loses the player's choice.
  return {reason == "is missing or unreadable" ? Severity::kWarning : Severity::kProblem, text};
}

// `why` continues the sentence after the line number, so it has to start with a verb phrase.
Finding redirect_line_skipped(std::size_t line, const std::string& why) {
  return {Severity::kProblem, "redirects.txt line " + std::to_string(line) + " " + why +
                                  ": the native layer skips it at process start"};
}

Finding disabled_owner_redirects(const std::string& owner, std::size_t lines) {
  return {Severity::kNote, owner + " is disabled since the last launch: its " +
                               std::to_string(lines) +
                               " redirect(s) stay armed until the next launch has baked"};
}

// `lines` is a count here, while `line` in redirect_line_skipped is a position in the file.
Finding redirects_outside_root(std::size_t lines) {
  return {Severity::kNote,
          "redirects.txt: " + std::to_string(lines) +
              " line(s) point outside this mods root (moved or copied since its last launch): "
              "the native layer skips them and the next launch bakes anew"};
}

Finding redirect_target_missing(std::size_t line, const std::string& target) {
  return {Severity::kWarning,
          "redirects.txt line " + std::to_string(line) + ": target missing: " + target +
              ": the native layer skips it at process start and the host reads its own file "
              "until the next bake writes it again"};
}

// `refused` picks the verb and the ending together: the hint naming the guard marker appears only
// when the write went through.
Finding write_guard_hit(bool refused, const std::string& path) {
  return {Severity::kWarning,
          std::string("a plugin ") + (refused ? "was refused a write" : "wrote") +
              " into a staged tree: " + path +
              (refused ? ""
                       : std::string(" (") + kMarkerWriteGuard +
                             " would refuse it; on a device it cannot be undone)")};
}

Finding config_not_written(const std::string& path) {
  return {Severity::kProblem, "configuration not written back: " + path};
}

Finding host_script_missing(const std::string& rel, const std::string& content_root) {
  return {Severity::kProblem,
          "host script " + rel + " is missing under " + content_root + ": nothing can launch"};
}

// Catches differences in letter case only, not misspellings: "foo-bar" against a known "Foo-Bar"
// gives " (did you mean Foo-Bar?)". The leading space lets callers append the result directly, and
// no match adds nothing.
std::string did_you_mean(const std::string& guid, const std::vector<std::string>& known) {
  auto lower = [](std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string wanted = lower(guid);
  for (const std::string& k : known) {
    // An exact match is passed over, so a GUID is never suggested as its own correction; the first
    // other match in `known` wins.
    if (k != guid && lower(k) == wanted) {
      return " (did you mean " + k + "?)";
    }
  }
  return "";
}

}  // namespace q2cli
