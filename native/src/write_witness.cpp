// Plugin writes seen at the primitives: the plugin is the innermost Lua frame whose chunk lies
// under plugins/<GUID>/ (the loader names plugin chunks by their path), the door the frame that
// called the primitive. Paths are resolved through symlinks and "..", so a link under the
// plugin's own data or a "/proc/self/root" prefix is judged by where the bytes land.
#include "write_witness.hpp"

#include <filesystem>
#include <string_view>

#include "plugin_frames.hpp"
#include "q2mods/layout.hpp"

namespace q2mods::detail {
namespace {

namespace fs = std::filesystem;

// Resolves every existing directory on the way; the last component is kept as named, since a
// replace or a remove acts on the link itself, not on what it points to.
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  fs::path parent = fs::weakly_canonical(whole.parent_path(), ec);
  if (ec) parent = whole.parent_path().lexically_normal();
  return (parent / whole.filename()).lexically_normal().string();
}

std::string resolved_dir(const std::string& dir) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) out = fs::path(dir).lexically_normal();
  std::string text = out.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool within(const std::string& dir, const std::string& path) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The runtime's doors by the runtime file that calls the primitive; anything else called the
// member itself.
std::string door_of(std::string_view caller, const char* primitive, bool plugin_called) {
  const std::string member = std::string("Q2Mods.") + primitive;
  if (plugin_called) return member;
  const std::string_view p(primitive);
  if (ends_with(caller, "runtime/rom/files.lua")) return p == "remove" ? "os.remove" : "io.open";
  if (ends_with(caller, "runtime/rom/log_paths.lua")) {
    return p == "mkdir" ? "path.create_directory" : "path.copy_file";
  }
  if (ends_with(caller, "runtime/rom/config.lua")) return "config";
  return member + " (from " + std::string(caller.substr(caller.empty() ? 0 : 1)) + ")";
}

// Files of the mods root that the runtime, the loader or the harness read: a plugin that changes
// them changes what the next launch loads.
bool runtime_reads(const std::string& root, const std::string& target) {
  if (!within(root, target)) return false;
  const std::string rel = target.substr(root.size() + 1);
  if (rel == layout::kRuntimeDir || rel.rfind(std::string(layout::kRuntimeDir) + "/", 0) == 0) {
    return true;
  }
  const std::string cache = std::string(layout::kDataDir) + "/" + layout::kCacheDir;
  if (rel == cache || rel.rfind(cache + "/", 0) == 0) return true;
  for (const char* name :
       {layout::kEntryFile, layout::kEnabledFile, layout::kHarnessProgressFile}) {
    if (rel == name) return true;
  }
  for (const auto& marker : layout::kMarkers) {
    if (rel == marker.name) return true;
  }
  for (const auto& marker : layout::kHarnessMarkers) {
    if (rel == marker.name) return true;
  }
  for (const auto& value : layout::kValueFiles) {
    if (rel == value.name) return true;
  }
  return false;
}

const char* action_text(WriteAction action) {
  switch (action) {
    case WriteAction::kCreate:
      return "created";
    case WriteAction::kReplace:
      return "replaced";
    case WriteAction::kAppend:
      return "appended to";
    case WriteAction::kRemove:
      return "removed";
    case WriteAction::kMakeDir:
      return "made the directory";
  }
  return "wrote";
}

}  // namespace

WriteWitness::WriteWitness(const NativeConfig& config)
    : config_(config),
      plugins_source_(plugin_source_prefix(config.mods_root)),
      content_(config.content_root.empty() ? std::string() : resolved_dir(config.content_root)) {}

std::optional<std::string> WriteWitness::content_refusal(const std::string& path) const {
  if (!config_.content_read_only || content_.empty()) return std::nullopt;
  const std::string where = resolved(path);
  if (where != content_ && !within(content_, where)) return std::nullopt;
  return path + ": refused: the content root is read-only (the host's installed content)";
}

void WriteWitness::seen(lua_State* L, const char* primitive, WriteAction action,
                        const std::string& path, const std::string& failure) {
  // The write itself is done: a failing log or allocation here must not turn it into a failure.
  try {
    log_if_foreign(L, primitive, action, path, failure);
  } catch (...) {
  }
}

void WriteWitness::log_if_foreign(lua_State* L, const char* primitive, WriteAction action,
                                  const std::string& path, const std::string& failure) {
  if (capped_ || !config_.log) return;
  const std::string target = resolved(path);
  const std::string root = resolved_dir(config_.mods_root);
  // A library plugin writes for the plugin that called it: the write is that plugin's own when
  // it lands in the data of any plugin on the stack.
  const auto owns = [&](std::string_view of) {
    const std::string own = root + "/" + layout::kDataDir + "/" + std::string(of);
    const std::string own_config = root + "/" + layout::kConfigDir + "/" + std::string(of) + ".cfg";
    return target == own || within(own, target) || target == own_config;
  };
  std::string caller, guid, where;
  bool plugin_called = false;
  bool own_write = false;
  visit_plugin_frames(
      L, plugins_source_,
      [&](const PluginFrame& frame) {
        if (owns(frame.guid)) {
          own_write = true;
          return true;
        }
        if (guid.empty()) {
          guid = frame.guid;
          where = std::string(layout::kPluginsDir) + "/" + guid + "/" + std::string(frame.file) +
                  ":" + std::to_string(frame.line);
          plugin_called = frame.level == 1;
        }
        return false;
      },
      &caller);
  if (own_write) return;
  if (guid.empty()) return;  // the runtime's own write
  const std::string door = door_of(caller, primitive, plugin_called);
  // The configuration library saves every plugin's file through the runtime's config door.
  if (door == "config" && within(root + "/" + layout::kConfigDir, target)) return;

  const std::string line = "plugin write: " + guid + " " + action_text(action) + " " + target +
                           " through " + door + " (" + where + ")" +
                           (runtime_reads(root, target) ? "; the runtime reads it" : "") +
                           (failure.empty() ? "" : " -- not done: " + failure);
  if (!logged_.insert(line).second) return;
  config_.log(line);
  if (logged_.size() >= kWitnessedWritesMax) {
    capped_ = true;
    config_.log("plugin write: " + std::to_string(kWitnessedWritesMax) +
                " writes outside plugin data logged; later ones are not");
  }
}

}  // namespace q2mods::detail
