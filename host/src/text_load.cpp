// The host's languages and per-locale text files, read once per launch.
#include "q2host/text_load.hpp"

#include <algorithm>
#include <optional>

#include "q2host/game_world.hpp"
#include "q2host/text_reader.hpp"

namespace q2host {
namespace {

// Picks a language and loads its texts. choose_language cuts a run of these characters out of a
// setting's value and accepts it if it is in the shipped list, the kind of list
// parse_language_list extracts. load_texts then reads the fallback language's files and after them
// the chosen one's, passing each through read_one, which merges display names into one shared map,
// so the order of reading decides which name stays.
bool language_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// A plain text search, not a parser: it takes the quoted strings between the first "[" after the
// word "Languages" and the next "]". A missing key or bracket gives an empty list.
std::vector<std::string> parse_language_list(std::string_view sjson) {
  std::vector<std::string> out;
  const std::size_t key = sjson.find("Languages");
  if (key == std::string_view::npos) {
    return out;
  }
  const std::size_t open = sjson.find('[', key);
  // A failed search for "[" is carried into close, so the one check below covers both brackets.
  const std::size_t close = open == std::string_view::npos ? open : sjson.find(']', open);
  if (close == std::string_view::npos) {
    return out;
  }
  std::size_t pos = open + 1;
  while (pos < close) {
    const std::size_t q1 = sjson.find('"', pos);
    if (q1 == std::string_view::npos || q1 >= close) {
      break;
    }
    // A quote with no partner before the "]" ends the scan, and the names found so far are kept.
    const std::size_t q2 = sjson.find('"', q1 + 1);
    if (q2 == std::string_view::npos || q2 >= close) {
      break;
    }
    out.emplace_back(sjson.substr(q1 + 1, q2 - q1 - 1));
    pos = q2 + 1;
  }
  return out;
}

// Takes the first run of language characters, so quotes or spaces around it don't matter: "en_US"
// yields "en", while "pt-BR" stays whole. The match is exact, including case, and an empty or
// unlisted run gives the fallback.
std::string choose_language(std::string_view value, const std::vector<std::string>& shipped) {
  std::size_t start = 0;
  while (start < value.size() && !language_char(value[start])) {
    ++start;
  }
  std::size_t end = start;
  while (end < value.size() && language_char(value[end])) {
    ++end;
  }
  const std::string run(value.substr(start, end - start));
  if (!run.empty() && std::find(shipped.begin(), shipped.end(), run) != shipped.end()) {
    return run;
  }
  return kFallbackLanguage;
}

namespace {

// Without text, the report carries just the locale. When the reader stops early, the records and
// names before that point still count.
TextFileReport read_one(const std::string& locale, const std::optional<std::string>& text,
                        std::map<std::string, std::string>* display_names) {
  TextFileReport file;
  file.locale = locale;
  if (text) {
    const TextReadResult result = read_text_records(*text);
    file.records = result.ids.size();
    file.header_ok = result.header_ok;
    file.complete = result.complete;
    if (display_names != nullptr) {
      for (const auto& [id, name] : result.display_names) {
        (*display_names)[id] = name;
      }
    }
  }
  return file;
}

}  // namespace

std::vector<TextFileReport> load_texts(ContentReader& reader, const std::string& language,
                                       const q2mods::LogFn& log,
                                       std::map<std::string, std::string>* display_names,
                                       const std::string* staged_english) {
  // The fallback comes first so that the chosen language overwrites its display names, and ids the
  // chosen language lacks keep the fallback's name. If both are the same, the files are read once.
  std::vector<std::string> locales{kFallbackLanguage};
  if (language != kFallbackLanguage) {
    locales.push_back(language);
  }
  std::vector<TextFileReport> out;
  for (const std::string& locale : locales) {
    for (const std::string& rel : host_sjson_files(reader.root(), "Game/Text/" + locale)) {
      ContentRead read;
      const auto text = reader.read("text", rel, &read);
      TextFileReport file = read_one(locale, text, display_names);
      file.asked = read.asked;
      file.served = read.served;
      // The host itself says nothing when it stops early; the count is the stand-in's report.
      log("q2host: text " + rel + ": " + std::to_string(file.records) + " record(s)");
      out.push_back(std::move(file));
    }
    // The staged text goes after the fallback's own files and before the chosen language, so its
    // names replace the former and yield to the latter.
    if (locale == kFallbackLanguage && staged_english != nullptr) {
      TextFileReport file =
          read_one(locale, std::optional<std::string>(*staged_english), display_names);
      log(std::string("q2host: text ") + kCanaryTextFile +
          " (staged by hand): " + std::to_string(file.records) + " record(s)");
      out.push_back(std::move(file));
    }
  }
  return out;
}

}  // namespace q2host
