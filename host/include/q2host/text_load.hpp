// The host's texts: the languages it ships, the active language, and the per-locale text files
// read through the live redirect table once per launch, after the late phase.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "q2host/content_reads.hpp"
#include "q2mods/layout.hpp"

namespace q2host {

// The languages file directly in the text directory.
inline constexpr const char* kLanguagesFile = "Game/Text/Languages.sjson";
// The value file in the mods root that names the active language.
inline constexpr const char* kLanguageValueFile = q2mods::layout::kValueFileLanguage;
inline constexpr const char* kFallbackLanguage = "en";

// The quoted names in the `Languages` array of the languages file; empty when there is none.
std::vector<std::string> parse_language_list(std::string_view sjson);

// The first run of letters, digits and "-" in `value` when it is one of `shipped`, else "en".
std::string choose_language(std::string_view value, const std::vector<std::string>& shipped);

struct TextFileReport {
  std::string locale;
  std::string asked;   // the absolute content path the host opened
  std::string served;  // the file that served it
  std::size_t records = 0;
  bool header_ok = false;
  bool complete = false;  // read to its end; otherwise every record after the stop is lost
};

// Reads English, then the active language when it differs, file by file; logs one line a file.
// When given, `display_names` receives the display name of every record read (a later language
// wins), and `staged_english` is read as one more English file, kCanaryTextFile, that a
// developer staged by hand.
std::vector<TextFileReport> load_texts(ContentReader& reader, const std::string& language,
                                       const q2mods::LogFn& log,
                                       std::map<std::string, std::string>* display_names = nullptr,
                                       const std::string* staged_english = nullptr);

}  // namespace q2host
