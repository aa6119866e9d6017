// The companion's on-switch, read from a mods root.
#include "q2host/companion_toggle.hpp"

#include <algorithm>
#include <string_view>

#include "q2host/content_scripts.hpp"
#include "q2host/data_files.hpp"
#include "q2mods/layout.hpp"

namespace q2host {

// The companion's on-switch: the toggle line of the enabled set, read as the loader reads that
// file (a leading byte-order mark dropped, "#" starting a comment, blanks trimmed), the toggle's
// GUID taken from the mods root's pinned set. No file, or no pinned set, means off.
bool companion_toggle_on(const std::string& mods_root) {
  PinnedSet pinned;
  std::string text;
  std::string ignored;
  if (!load_pinned_set(mods_root, &pinned, &ignored) || pinned.companion_guid.empty() ||
      !read_file(mods_root + "/" + q2mods::layout::kEnabledFile, &text, &ignored)) {
    return false;
  }
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t start = text.starts_with(kBom) ? kBom.size() : 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.resize(std::min(line.size(), line.find('#')));
    const std::size_t lead = line.find_first_not_of(" \t\f\v");
    const std::size_t tail = line.find_last_not_of(" \t\f\v");
    if (lead != std::string::npos && line.substr(lead, tail - lead + 1) == pinned.companion_guid) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace q2host
