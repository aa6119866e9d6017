#include "stage.hpp"

#include <algorithm>
#include <random>
#include <set>

#include "fs_util.hpp"
#include "pinned.hpp"
#include "verdict.hpp"

namespace q2cli {
namespace {

constexpr const char* kEnabledFile = "enabled-mods.txt";
constexpr const char* kEntry = "bootstrap.lua";

// What a staging replaces under --force; everything else in the mods root (plugin data, the
// bake cache, configuration, marker files, the staged prequel content) is the device's state
// and is left alone.
const std::vector<std::string> kStagedEntries = {kEntry, "runtime", "plugins", kEnabledFile};
// What marks a directory as a mods root, so --force never replaces an unrelated directory.
const std::vector<std::string> kModsRootMarks = {kEntry,         "runtime", "plugins",
                                                 "plugins_data", "config",  kEnabledFile};

// Copies the tree below `from` into `to` (which must not exist). Symbolic links are refused:
// followed, they would stage files from outside the source; kept, they would point outside
// the mods root on the device.
bool copy_tree(const fs::path& from, const fs::path& to, std::size_t* files, std::string* error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) {
    *error = "cannot create " + to.string() + ": " + ec.message();
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(from);
    const fs::path dest = to / rel;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) {
      break;
    }
    if (fs::is_symlink(st)) {
      *error = "refusing to stage the symbolic link " + it->path().string();
      return false;
    }
    if (fs::is_directory(st)) {
      fs::create_directories(dest, ec);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
      ++*files;
    } else {
      *error = "refusing to stage the special file " + it->path().string();
      return false;
    }
    if (ec) {
      *error = "cannot copy " + it->path().string() + ": " + ec.message();
      return false;
    }
  }
  if (ec) {
    *error = "cannot read " + from.string() + ": " + ec.message();
    return false;
  }
  return true;
}

std::string temp_sibling(const fs::path& target) {
  std::random_device rd;
  return target.parent_path() /
         ("." + target.filename().string() + ".staging-" + std::to_string(rd()));
}

StageResult usage(std::string message) {
  StageResult r;
  r.usage_error = true;
  r.error = std::move(message);
  return r;
}

// What will not load as the stager may expect, judged by the runtime being staged.
void stage_warnings(const fs::path& runtime, const StageRequest& req,
                    const std::vector<std::pair<std::string, fs::path>>& plugins,
                    std::vector<std::string>* warnings) {
  PinnedSet pinned;
  std::string pinned_error;
  if (!load_pinned_set(runtime.string(), &pinned, &pinned_error)) {
    warnings->push_back("cannot read the pinned set: " + pinned_error);
    return;
  }
  std::vector<std::string> known = {pinned.companion_guid};
  std::set<std::string> given;
  for (const auto& [guid, p] : plugins) {
    given.insert(guid);
  }
  std::vector<std::string> base_missing;
  for (const PinnedRow& row : pinned.rows) {
    known.push_back(row.guid);
    if (!row.optional && !given.count(row.guid)) {
      base_missing.push_back(row.guid);
    }
  }
  auto is_known = [&known](const std::string& guid) {
    return std::find(known.begin(), known.end(), guid) != known.end();
  };
  if (plugins.empty()) {
    warnings->push_back(
        "no --plugin given: only the runtime is staged, and every base plugin "
        "fails to load");
  } else if (!base_missing.empty()) {
    warnings->push_back("base plugin(s) of the pinned set not given: " + join(base_missing, ", ") +
                        " -- they fail to load and take what depends on them along");
  }
  for (const std::string& guid : req.enable) {
    if (!is_known(guid)) {
      warnings->push_back("--enable " + guid + " is not in the pinned set; the loader will " +
                          "ignore it" + did_you_mean(guid, known));
    }
  }
  for (const auto& [guid, p] : plugins) {
    if (!is_known(guid)) {
      warnings->push_back("plugin " + guid + " is not in the pinned set; it never loads" +
                          did_you_mean(guid, known));
    }
    if (!fs::is_regular_file(p / "main.lua")) {
      warnings->push_back("plugin " + guid + " has no main.lua");
    }
  }
}

}  // namespace

bool valid_guid(const std::string& guid) {
  if (guid.empty() || guid.size() > 128 || guid[0] == '.' || guid[0] == '-') {
    return false;
  }
  const std::size_t hyphen = guid.find('-');
  if (hyphen == std::string::npos || hyphen == 0 || hyphen + 1 == guid.size()) {
    return false;
  }
  for (const char c : guid) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

StageResult stage_mods_root(const StageRequest& req) {
  if (req.runtime.empty()) {
    return usage("--runtime DIR is required");
  }
  if (req.into.empty()) {
    return usage("--into MODSROOT is required");
  }
  std::error_code ec;
  const fs::path runtime = absolute_path(req.runtime);
  const fs::path target = absolute_path(req.into);
  if (!fs::is_regular_file(runtime / kEntry) || !fs::is_directory(runtime / "runtime")) {
    return usage("--runtime " + req.runtime + " does not hold bootstrap.lua and runtime/");
  }

  std::vector<std::pair<std::string, fs::path>> plugins;
  std::set<std::string> seen;
  for (const std::string& dir : req.plugins) {
    const fs::path p = absolute_path(dir);
    if (!fs::is_directory(p)) {
      return usage("--plugin " + dir + " is not a directory");
    }
    const std::string guid = p.filename().string();
    if (!valid_guid(guid)) {
      return usage("--plugin " + dir + ": the directory name '" + guid + "' is not a GUID");
    }
    if (!seen.insert(guid).second) {
      return usage("--plugin " + dir + ": GUID " + guid + " is given twice");
    }
    plugins.emplace_back(guid, p);
  }
  for (const std::string& guid : req.enable) {
    // A GUID is one line of the enabled-set file; line breaks or "#" would change its meaning.
    if (guid.empty() || guid.find_first_of("\r\n#") != std::string::npos ||
        guid.find_first_of(" \t") != std::string::npos) {
      return usage("--enable '" + guid + "' is not a GUID");
    }
  }

  // A target inside a source, or a source inside the target, would copy into itself or, under
  // --force, delete the source.
  std::vector<fs::path> sources = {runtime};
  for (const auto& [guid, p] : plugins) {
    sources.push_back(p);
  }
  for (const fs::path& src : sources) {
    if (is_within(target, src) || is_within(src, target)) {
      return usage("--into " + req.into + " overlaps the source " + src.string());
    }
  }

  StageResult result;
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  if (exists && !fs::is_directory(fs::symlink_status(target, ec))) {
    result.error = req.into + " exists and is not a directory";
    return result;
  }
  const bool empty = !exists || fs::is_empty(target, ec);
  if (!empty) {
    if (!req.force) {
      result.error = req.into + " is not empty (--force replaces an earlier staging)";
      return result;
    }
    bool looks_like_root = false;
    for (const std::string& mark : kModsRootMarks) {
      looks_like_root = looks_like_root || fs::exists(fs::symlink_status(target / mark, ec));
    }
    if (!looks_like_root) {
      result.error = req.into + " is not empty and does not look like a mods root; refusing " +
                     "to replace it even with --force";
      return result;
    }
  }

  stage_warnings(runtime, req, plugins, &result.warnings);

  // Build everything beside the target first, so a failed copy leaves the target as it was.
  fs::create_directories(target.parent_path(), ec);
  const fs::path staging = temp_sibling(target);
  auto fail = [&](std::string message) {
    std::error_code ignore;
    fs::remove_all(staging, ignore);
    result.error = std::move(message);
    return result;
  };
  std::string error;
  fs::create_directories(staging / "plugins", ec);
  if (ec) {
    return fail("cannot create " + staging.string() + ": " + ec.message());
  }
  fs::copy_file(runtime / kEntry, staging / kEntry, ec);
  if (ec) {
    return fail("cannot copy " + (runtime / kEntry).string() + ": " + ec.message());
  }
  ++result.files;
  if (!copy_tree(runtime / "runtime", staging / "runtime", &result.files, &error)) {
    return fail(error);
  }
  for (const auto& [guid, p] : plugins) {
    if (!copy_tree(p, staging / "plugins" / guid, &result.files, &error)) {
      return fail(error);
    }
    result.plugins.push_back(guid);
  }
  std::string enabled;
  for (const std::string& guid : req.enable) {
    enabled += guid + "\n";
  }
  if (!write_file(staging / kEnabledFile, enabled, &error)) {
    return fail(error);
  }

  if (empty) {
    fs::create_directories(staging / "plugins_data", ec);
    fs::create_directories(staging / "config", ec);
    if (exists) {
      fs::remove(target, ec);  // empty, checked above
    }
    fs::rename(staging, target, ec);
    if (ec) {
      return fail("cannot move the staging into " + target.string() + ": " + ec.message());
    }
  } else {
    result.replaced = true;
    for (const std::string& entry : kStagedEntries) {
      fs::remove_all(target / entry, ec);
      if (!ec) {
        fs::rename(staging / entry, target / entry, ec);
      }
      if (ec) {
        return fail("cannot replace " + (target / entry).string() + ": " + ec.message());
      }
    }
    fs::create_directories(target / "plugins_data", ec);
    fs::create_directories(target / "config", ec);
    fs::remove_all(staging, ec);
    for (const auto& e : fs::directory_iterator(target, ec)) {
      const std::string name = e.path().filename().string();
      bool staged = false;
      for (const std::string& entry : kStagedEntries) {
        staged = staged || entry == name;
      }
      if (!staged) {
        result.kept.push_back(name);
      }
    }
    std::sort(result.kept.begin(), result.kept.end());
  }
  result.ok = true;
  return result;
}

}  // namespace q2cli
