// q2mods stage: a device-shaped mods root, built beside the target and moved in.
#include "stage.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "fs_util.hpp"
#include "layout.hpp"
#include "q2host/data_files.hpp"
#include "verdict.hpp"

namespace q2cli {

using q2host::load_pinned_set;
using q2host::PinnedRow;
using q2host::PinnedSet;
namespace {

// What a staging replaces under --force; everything else in the mods root (plugin data, the
// bake cache, configuration, marker files, the staged prequel content) is the device's state
// and is left alone.
const std::vector<std::string> kStagedEntries = {kEntryFile, kRuntimeDir, kPluginsDir,
                                                 kEnabledFile};
// What marks a directory as a mods root, so --force never replaces an unrelated directory.
const std::vector<std::string> kModsRootMarks = {kEntryFile, kRuntimeDir, kPluginsDir,
                                                 kDataDir,   kConfigDir,  kEnabledFile};

// ---------------------------------------------------------------------------------------------
// Copying trees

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
    // The path below the source root is reused below the destination: for the root /a/runtime,
    // /a/runtime/x/y.lua gives x/y.lua. The iterator visits a directory before its contents, so
    // the parent of each file already exists.
    const fs::path rel = it->path().lexically_relative(from);
    const fs::path dest = to / rel;
    // symlink_status looks at the entry itself; status would follow a link and the test below
    // would not notice it.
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

// Sharing the target's parent normally keeps both on one file system, which rename needs. For
// /srv/mods the result looks like /srv/.mods.staging-123, and the random number keeps runs from
// meeting in one directory.
std::string temp_sibling(const fs::path& target) {
  std::random_device rd;
  return target.parent_path() /
         ("." + target.filename().string() + ".staging-" + std::to_string(rd()));
}

// Marks a failure as a mistake in the arguments. Problems with the target or with copying set only
// the error text, so the caller can tell the two apart.
StageResult usage(std::string message) {
  StageResult r;
  r.usage_error = true;
  r.error = std::move(message);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The request: the runtime and the plugins to stage

// What will not load as the stager may expect, judged by the runtime being staged.
void stage_warnings(const fs::path& runtime, const StageRequest& req,
                    const std::vector<std::pair<std::string, fs::path>>& plugins,
                    std::vector<std::string>* warnings, std::size_t* enable_ignored) {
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
      ++*enable_ignored;
      warnings->push_back("--enable " + guid + " is not in the pinned set; the loader will " +
                          "ignore it" + did_you_mean(guid, known));
    }
  }
  for (const auto& [guid, p] : plugins) {
    if (!is_known(guid)) {
      warnings->push_back("plugin " + guid + " is not in the pinned set; it never loads" +
                          did_you_mean(guid, known));
    }
    if (!fs::is_regular_file(p / kPluginEntry)) {
      warnings->push_back("plugin " + guid + " has no main.lua");
    }
  }
}

// The request's sources, each checked: the runtime tree and the plugin directories by GUID.
struct Sources {
  fs::path runtime;
  fs::path target;
  std::vector<std::pair<std::string, fs::path>> plugins;
};

StageResult check_plugins(const StageRequest& req, Sources* src) {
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
    src->plugins.emplace_back(guid, p);
  }
  for (const std::string& guid : req.enable) {
    // A GUID is one line of the enabled-set file; line breaks or "#" would change its meaning.
    if (guid.empty() || guid.find_first_of("\r\n#") != std::string::npos ||
        guid.find_first_of(" \t") != std::string::npos) {
      return usage("--enable '" + guid + "' is not a GUID");
    }
  }
  return {};
}

// A usage error, or an empty result when the request can be staged.
StageResult read_sources(const StageRequest& req, Sources* src) {
  if (req.runtime.empty()) {
    return usage("--runtime DIR is required");
  }
  if (req.into.empty()) {
    return usage("--into MODSROOT is required");
  }
  src->runtime = absolute_path(req.runtime);
  src->target = absolute_path(req.into);
  if (!fs::is_regular_file(src->runtime / kEntryFile) ||
      !fs::is_directory(src->runtime / kRuntimeDir)) {
    return usage("--runtime " + req.runtime + " does not hold bootstrap.lua and runtime/");
  }
  if (StageResult bad = check_plugins(req, src); bad.usage_error) {
    return bad;
  }
  // A target inside a source, or a source inside the target, would copy into itself or, under
  // --force, delete the source.
  std::vector<fs::path> sources = {src->runtime};
  for (const auto& [guid, p] : src->plugins) {
    sources.push_back(p);
  }
  for (const fs::path& s : sources) {
    if (is_within(src->target, s) || is_within(s, src->target)) {
      return usage("--into " + req.into + " overlaps the source " + s.string());
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The target: built in a sibling, then put in place

struct Target {
  bool exists = false;
  bool empty = true;
};

// Whether the target may be staged into: absent, empty, or an earlier staging under --force.
bool examine_target(const StageRequest& req, const fs::path& target, Target* t,
                    std::string* error) {
  std::error_code ec;
  t->exists = fs::exists(fs::symlink_status(target, ec));
  if (t->exists && !fs::is_directory(fs::symlink_status(target, ec))) {
    *error = req.into + " exists and is not a directory";
    return false;
  }
  t->empty = !t->exists || fs::is_empty(target, ec);
  if (t->empty) {
    return true;
  }
  if (!req.force) {
    *error = req.into + " is not empty (--force replaces an earlier staging)";
    return false;
  }
  bool looks_like_root = false;
  for (const std::string& mark : kModsRootMarks) {
    looks_like_root = looks_like_root || fs::exists(fs::symlink_status(target / mark, ec));
  }
  if (!looks_like_root) {
    *error = req.into + " is not empty and does not look like a mods root; refusing " +
             "to replace it even with --force";
    return false;
  }
  return true;
}

// The staged entries, built in `staging`: the entry, runtime/, plugins/ and the enabled set.
bool build_staging(const StageRequest& req, const Sources& src, const fs::path& staging,
                   StageResult* result, std::string* error) {
  std::error_code ec;
  fs::create_directories(staging / kPluginsDir, ec);
  if (ec) {
    *error = "cannot create " + staging.string() + ": " + ec.message();
    return false;
  }
  fs::copy_file(src.runtime / kEntryFile, staging / kEntryFile, ec);
  if (ec) {
    *error = "cannot copy " + (src.runtime / kEntryFile).string() + ": " + ec.message();
    return false;
  }
  ++result->files;
  if (!copy_tree(src.runtime / kRuntimeDir, staging / kRuntimeDir, &result->files, error)) {
    return false;
  }
  for (const auto& [guid, p] : src.plugins) {
    if (!copy_tree(p, staging / kPluginsDir / guid, &result->files, error)) {
      return false;
    }
    result->plugins.push_back(guid);
  }
  std::string enabled;
  for (const std::string& guid : req.enable) {
    enabled += guid + "\n";
  }
  return write_file(staging / kEnabledFile, enabled, error);
}

// A new mods root: the staging becomes the target in one rename.
bool move_into_empty(const fs::path& staging, const fs::path& target, bool exists,
                     std::string* error) {
  std::error_code ec;
  fs::create_directories(staging / kDataDir, ec);
  fs::create_directories(staging / kConfigDir, ec);
  if (exists) {
    fs::remove(target, ec);  // empty, checked before
  }
  fs::rename(staging, target, ec);
  if (ec) {
    *error = "cannot move the staging into " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The regular files below `root` by relative path; empty when there is no such directory.
std::map<std::string, fs::path> files_below(const fs::path& root) {
  std::map<std::string, fs::path> out;
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(root, ec))) {
    out.emplace("", root);
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (fs::is_regular_file(it->symlink_status(ec))) {
      out.emplace(it->path().lexically_relative(root).string(), it->path());
    }
  }
  return out;
}

// True when both hold the same files, byte for byte.
bool same_files(const fs::path& a, const fs::path& b) {
  const auto left = files_below(a);
  const auto right = files_below(b);
  if (left.size() != right.size()) {
    return false;
  }
  for (const auto& [rel, path] : left) {
    const auto other = right.find(rel);
    if (other == right.end() || read_file(path) != read_file(other->second)) {
      return false;
    }
  }
  return true;
}

// What the staging changes of what the bake depends on: the entry, the runtime and each plugin,
// compared in every byte. The stamp records only lengths, so an edit of the same length would
// keep a stale bake: the stamp goes whenever something differs.
// A plugin added or removed changes the stamp by itself (its entry script's length).
void drop_stale_stamp(const fs::path& staging, const fs::path& target, StageResult* result) {
  std::set<std::string> guids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(staging / kPluginsDir, ec)) {
    if (fs::exists(target / kPluginsDir / e.path().filename(), ec)) {
      guids.insert(e.path().filename().string());
    }
  }
  for (const char* entry : {kEntryFile, kRuntimeDir}) {
    if (!same_files(staging / entry, target / entry)) {
      result->changed.push_back(entry);
    }
  }
  for (const std::string& guid : guids) {
    if (!same_files(staging / kPluginsDir / guid, target / kPluginsDir / guid)) {
      result->changed.push_back(guid);
    }
  }
  const fs::path stamp = target / kDataDir / kCacheDir / kStampFile;
  if (result->changed.empty() || !fs::exists(fs::symlink_status(stamp, ec))) {
    return;
  }
  result->stamp_removed = fs::remove(stamp, ec);
  if (ec) {
    result->warnings.push_back("cannot remove the bake stamp " + stamp.string() + ": " +
                               ec.message() + " -- run q2mods clean before the next launch");
  }
}

// A file copied again with the same bytes keeps the time it had on the root, so that `check`'s
// "newer than the bake stamp" warning speaks only of files that really changed.
void keep_unchanged_times(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  for (const auto& [rel, fresh] : files_below(staging)) {
    const fs::path old = target / rel;
    if (!fs::is_regular_file(fs::symlink_status(old, ec)) || read_file(old) != read_file(fresh)) {
      continue;
    }
    const auto when = fs::last_write_time(old, ec);
    if (!ec) fs::last_write_time(fresh, when, ec);
  }
}

// An earlier staging under --force: the staged entries are replaced, the device's state stays.
bool replace_staged(const fs::path& staging, const fs::path& target, StageResult* result,
                    std::string* error) {
  result->replaced = true;
  drop_stale_stamp(staging, target, result);
  keep_unchanged_times(staging, target);
  std::error_code ec;
  for (const std::string& entry : kStagedEntries) {
    fs::remove_all(target / entry, ec);
    if (!ec) {
      fs::rename(staging / entry, target / entry, ec);
    }
    if (ec) {
      *error = "cannot replace " + (target / entry).string() + ": " + ec.message();
      return false;
    }
  }
  fs::create_directories(target / kDataDir, ec);
  fs::create_directories(target / kConfigDir, ec);
  fs::remove_all(staging, ec);
  for (const auto& e : fs::directory_iterator(target, ec)) {
    const std::string name = e.path().filename().string();
    if (std::find(kStagedEntries.begin(), kStagedEntries.end(), name) == kStagedEntries.end()) {
      result->kept.push_back(name);
    }
  }
  std::sort(result->kept.begin(), result->kept.end());
  return true;
}

}  // namespace

// The name becomes one directory below plugins/, so a slash is not accepted and a leading dot
// rules out "..". The first hyphen needs text on both sides: "Author-Mod" has it at index 6 of 10
// and passes, while "Mod-" has it at 3, where 3 + 1 equals the size, and fails.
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
  Sources src;
  if (StageResult bad = read_sources(req, &src); bad.usage_error) {
    return bad;
  }
  StageResult result;
  Target target;
  if (!examine_target(req, src.target, &target, &result.error)) {
    return result;
  }
  stage_warnings(src.runtime, req, src.plugins, &result.warnings, &result.enable_ignored);

  // Build everything beside the target first, so a failed copy leaves the target as it was.
  std::error_code ec;
  fs::create_directories(src.target.parent_path(), ec);
  const fs::path staging = temp_sibling(src.target);
  std::string error;
  const bool ok = build_staging(req, src, staging, &result, &error) &&
                  (target.empty ? move_into_empty(staging, src.target, target.exists, &error)
                                : replace_staged(staging, src.target, &result, &error));
  if (!ok) {
    fs::remove_all(staging, ec);
    result.error = std::move(error);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace q2cli
