// Deployment data files of the runtime (the pinned set, the prequel-content profile), read the
// way the runtime reads them: evaluated as a table constructor in a bare Lua state.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace q2host {

// A Lua value reduced to what data files hold.
struct DataValue {
  enum class Type { kNil, kBool, kNumber, kString, kTable };
  Type type = Type::kNil;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<DataValue> items;             // the sequence part, 1..n
  std::map<std::string, DataValue> fields;  // string keys

  const DataValue* field(const std::string& key) const;
  std::string string_field(const std::string& key, const std::string& fallback = "") const;
  bool bool_field(const std::string& key) const;
};

// Evaluates `text` (named `chunkname`) with no libraries and no globals, with an instruction
// and a memory budget; the chunk must return a table. On failure returns false and `error`.
bool evaluate_data_file(const std::string& text, const std::string& chunkname, DataValue* out,
                        std::string* error);

struct PinnedRow {
  std::string kind;
  std::string guid;
  std::string version;
  bool optional = false;
};

struct PinnedSet {
  std::string companion_guid;
  std::vector<PinnedRow> rows;
};

struct PrequelProfile {
  std::string guid;
  std::string staged_dir;
  std::string store_dir;
  std::string ledger_file;
};

// Compiles `text` as a text-only chunk in a bare, bounded state, running none of it; false with
// the compiler's message when it does not compile or is precompiled.
bool compile_text_chunk(const std::string& text, const std::string& chunkname, std::string* error);

// runtime/pinned_set.lua, runtime/prequel_profile.lua and the script names of
// runtime/host_profile.lua (main, then room) of a mods root.
bool load_host_scripts(const std::string& mods_root, std::vector<std::string>* out,
                       std::string* error);
bool load_pinned_set(const std::string& mods_root, PinnedSet* out, std::string* error);
bool load_prequel_profile(const std::string& mods_root, PrequelProfile* out, std::string* error);

}  // namespace q2host
