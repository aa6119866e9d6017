// q2mods clean: removes the bake cache directory (with the persisted redirect list in it), or
// with --markers the harness's markers and progress file.
#include "clean.hpp"

#include "fs_util.hpp"
#include "layout.hpp"

namespace q2cli {

namespace {

// Only a directory that holds a runtime or plugins is one: never clear an arbitrary tree.
bool mods_root_or_usage_error(const std::string& mods_root, const fs::path& root, CleanResult& r) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    r.usage_error = true;
    r.error = "mods root is not a directory: " + mods_root;
    return false;
  }
  if (!fs::exists(root / kEntryFile, ec) && !fs::is_directory(root / kPluginsDir, ec)) {
    r.usage_error = true;
    r.error = mods_root + " does not look like a mods root (no " + kEntryFile + ", no plugins/)";
    return false;
  }
  return true;
}

}  // namespace

CleanResult clean_harness_markers(const std::string& mods_root) {
  CleanResult r;
  const fs::path root = absolute_path(mods_root);
  if (!mods_root_or_usage_error(mods_root, root, r)) {
    return r;
  }
  std::vector<std::string> names;
  for (const Marker& m : kHarnessMarkers) {
    names.emplace_back(m.name);
  }
  names.emplace_back(kHarnessProgressFile);
  for (const std::string& name : names) {
    std::error_code ec;
    const fs::path path = root / name;
    if (!fs::exists(fs::symlink_status(path, ec))) {
      continue;
    }
    if (fs::is_directory(fs::symlink_status(path, ec))) {
      continue;  // not a marker the harness reads; check warns about it
    }
    if (!fs::remove(path, ec) || ec) {
      r.error = "cannot remove " + path.string() + ": " + ec.message();
      return r;
    }
    r.removed.push_back(name);
  }
  r.files = r.removed.size();
  r.ok = true;
  return r;
}

CleanResult clean_mods_root(const std::string& mods_root) {
  CleanResult r;
  std::error_code ec;
  const fs::path root = absolute_path(mods_root);
  if (!mods_root_or_usage_error(mods_root, root, r)) {
    return r;
  }
  const fs::path cache = root / kDataDir / kCacheDir;
  r.cache_dir = cache.string();
  const fs::file_status st = fs::symlink_status(cache, ec);
  r.had_cache = fs::exists(st);
  if (!r.had_cache) {
    r.ok = true;
    return r;
  }
  r.had_redirect_list = fs::exists(fs::symlink_status(cache / kRedirectList, ec));
  if (fs::is_directory(st)) {
    for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      r.files += it->is_directory(ec) ? 0 : 1;
    }
  } else {
    r.files = 1;  // a file or link in its place: removed, never followed
  }
  fs::remove_all(cache, ec);
  if (ec) {
    r.error = "cannot remove " + cache.string() + ": " + ec.message();
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace q2cli
