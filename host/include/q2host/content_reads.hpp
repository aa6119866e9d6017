// Content opens of the host. Every open goes through the process redirect table, like the C
// file-open call the native layer redirects on a device, and is recorded with what served it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "q2mods/native.hpp"

namespace q2host {

struct ContentRead {
  std::string when;    // "start", "text", "map" or "bank"
  std::string asked;   // the absolute content path the host opened
  std::string served;  // the file the open read: a redirect target, or `asked` itself
  bool found = false;
  std::size_t bytes = 0;
  bool redirected() const { return served != asked; }
};

class ContentReader {
 public:
  ContentReader(std::string content_root, q2mods::LogFn log);

  // Opens `<content root>/<rel>` through the redirect table and records the read. Safe from
  // any thread. `record`, when given, receives the read's record.
  std::optional<std::string> read(const std::string& when, const std::string& rel,
                                  ContentRead* record = nullptr);

  const std::string& root() const { return root_; }
  std::vector<ContentRead> reads() const;

 private:
  std::string root_;
  q2mods::LogFn log_;
  mutable std::mutex mutex_;
  std::vector<ContentRead> reads_;
};

// The engine's read order of the subtrees of Game/: lower ranks are read first.
int engine_read_rank(const std::string& rel_below_game);

// The data files the host reads at process start, relative to the content root: every ".sjson"
// file of the host's own Game/ tree except those in per-locale text directories, in the engine's
// read order (then by path).
std::vector<std::string> startup_manifest(const std::string& content_root);

// The ".sjson" files directly in `<content root>/<rel_dir>`, relative to the content root, by
// name. The host lists its own tree; a redirect replaces a file, it never adds one.
std::vector<std::string> host_sjson_files(const std::string& content_root,
                                          const std::string& rel_dir);

}  // namespace q2host
