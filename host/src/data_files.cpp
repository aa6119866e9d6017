// The runtime's data files read as the runtime reads them, in a bare, bounded Lua state.
#include "q2host/data_files.hpp"

#include <cstdlib>
#include <lua.hpp>

#include "q2host/content_scripts.hpp"

namespace q2host {
namespace {

// A data file is a table literal: these budgets are far above any real one and stop a damaged
// or hostile file from hanging or exhausting the tool.
constexpr std::size_t kMemoryBudget = 16u << 20;
// The count advances in steps of kHookEvery, so the error comes on the hook's 1001st call: 1000
// calls reach exactly 10,000,000, which still passes.
constexpr int kInstructionBudget = 10'000'000;
constexpr int kHookEvery = 10'000;
constexpr int kMaxDepth = 16;

// Shared by the allocator and the hook of one Lua state, so it must outlive that state's
// lua_close, which still frees through it.
struct Budget {
  std::size_t used = 0;
  int instructions = 0;
};

void* budget_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* budget = static_cast<Budget*>(ud);
  // For a new block Lua does not pass an old size in osize, so the value must not enter the sum.
  const std::size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    budget->used -= old;
    std::free(ptr);
    return nullptr;
  }
  // Only growth is tested, so a block can shrink even at the limit. With 100 bytes of the budget
  // left, growing a block from 50 to 200 bytes asks for 150 more and is refused.
  if (nsize > old && budget->used + (nsize - old) > kMemoryBudget) {
    return nullptr;
  }
  void* p = std::realloc(ptr, nsize);
  if (p != nullptr) {
    budget->used = budget->used - old + nsize;
  }
  return p;
}

// A hook receives no pointer of its own, so the allocator's user data is the way back to the
// Budget. The error unwinds to the lua_pcall that runs the chunk.
void count_hook(lua_State* L, lua_Debug*) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  auto* budget = static_cast<Budget*>(ud);
  budget->instructions += kHookEvery;
  if (budget->instructions > kInstructionBudget) {
    luaL_error(L, "data file ran too long");
  }
}

// Runs inside lua_pcall. It keeps no object with a destructor in its own frames across a Lua
// call, so an error raised by the API cannot skip a destructor.
void convert(lua_State* L, int index, DataValue* out, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      out->type = DataValue::Type::kBool;
      out->boolean = lua_toboolean(L, index) != 0;
      return;
    case LUA_TNUMBER:
      out->type = DataValue::Type::kNumber;
      out->number = lua_tonumber(L, index);
      return;
    case LUA_TSTRING: {
      std::size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      out->type = DataValue::Type::kString;
      out->text.assign(s, len);
      return;
    }
    case LUA_TTABLE:
      break;
    default:
      return;  // functions and the like are not data
  }
  out->type = DataValue::Type::kTable;
  // The root is depth 0, so a table at depth 16 keeps its type but stays empty. This also ends the
  // walk of a table that contains itself.
  if (depth >= kMaxDepth) {
    return;
  }
  luaL_checkstack(L, 4, "data file nests too deeply");
  const int t = lua_absindex(L, index);
  const auto n = static_cast<lua_Integer>(lua_rawlen(L, t));
  out->items.resize(static_cast<std::size_t>(n));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, t, static_cast<int>(i));
    convert(L, -1, &out->items[static_cast<std::size_t>(i - 1)], depth + 1);
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  // Meets the array entries again, but their number keys fail the string test. That test must come
  // before lua_tolstring, which would turn a number key into a string in place and confuse
  // lua_next.
  while (lua_next(L, t) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::size_t len = 0;
      const char* key = lua_tolstring(L, -2, &len);
      DataValue* slot = &out->fields[std::string(key, len)];
      convert(L, -1, slot, depth + 1);
    }
    lua_pop(L, 1);
  }
}

int convert_result(lua_State* L) {
  auto* out = static_cast<DataValue*>(lua_touserdata(L, 1));
  convert(L, 2, out, 0);
  return 0;
}

}  // namespace

// Null when the key is absent. The pointer refers into this value, so it must not outlive it.
const DataValue* DataValue::field(const std::string& key) const {
  const auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

// A value of another type counts as absent: the number 5 gives the fallback, not "5".
std::string DataValue::string_field(const std::string& key, const std::string& fallback) const {
  const DataValue* v = field(key);
  return v != nullptr && v->type == Type::kString ? v->text : fallback;
}

bool DataValue::bool_field(const std::string& key) const {
  const DataValue* v = field(key);
  return v != nullptr && v->type == Type::kBool && v->boolean;
}

// Compiles, runs and converts the text in a state that lives only for this call. The first failing
// step sets the error and skips the rest; a failure during conversion can leave out partly filled.
bool evaluate_data_file(const std::string& text, const std::string& chunkname, DataValue* out,
                        std::string* error) {
  Budget budget;
  lua_State* L = lua_newstate(budget_alloc, &budget);
  if (L == nullptr) {
    *error = "cannot create a Lua state";
    return false;
  }
  lua_sethook(L, count_hook, LUA_MASKCOUNT, kHookEvery);
  bool ok = false;
  // A fresh environment table with nothing in it: the chunk sees no globals at all.
  if (luaL_loadbufferx(L, text.data(), text.size(), ("@" + chunkname).c_str(), "t") != LUA_OK) {
    *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "cannot compile";
  } else {
    lua_newtable(L);
    // The first upvalue of a loaded main chunk is its environment. The call pops the new table,
    // leaving the chunk on top for lua_pcall.
    lua_setupvalue(L, -2, 1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "error object is not text";
    } else if (lua_type(L, -1) != LUA_TTABLE) {
      *error = chunkname + ": not a data table";
    } else {
      lua_pushcfunction(L, convert_result);
      lua_pushlightuserdata(L, out);
      lua_pushvalue(L, -3);
      if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "cannot read the table";
      } else {
        ok = true;
      }
    }
  }
  lua_close(L);
  return ok;
}

namespace {

// The runtime data file `rel` below the mods root, evaluated.
bool load_data_file(const std::string& mods_root, const std::string& rel, DataValue* data,
                    std::string* error) {
  std::string text;
  std::string why;
  if (!read_file(mods_root + "/" + rel, &text, &why)) {
    *error = "cannot read " + rel;
    return false;
  }
  return evaluate_data_file(text, rel, data, error);
}

}  // namespace

// Checks syntax only: the chunk is not called, so no instruction hook is set, while the allocator
// still bounds the memory.
bool compile_text_chunk(const std::string& text, const std::string& chunkname, std::string* error) {
  Budget budget;
  lua_State* L = lua_newstate(budget_alloc, &budget);
  if (L == nullptr) {
    *error = "cannot create a Lua state";
    return false;
  }
  const int status = luaL_loadbufferx(L, text.data(), text.size(), ("@" + chunkname).c_str(), "t");
  if (status != LUA_OK) {
    *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "cannot compile";
  }
  lua_close(L);
  return status == LUA_OK;
}

// Appends the main script first, then the room script. When only room is missing, main has already
// been appended, so use out only on true.
bool load_host_scripts(const std::string& mods_root, std::vector<std::string>* out,
                       std::string* error) {
  const std::string rel = "runtime/host_profile.lua";
  DataValue data;
  if (!load_data_file(mods_root, rel, &data, error)) {
    return false;
  }
  const DataValue* scripts = data.field("scripts");
  for (const char* role : {"main", "room"}) {
    const std::string name = scripts != nullptr ? scripts->string_field(role) : "";
    if (name.empty()) {
      *error = rel + ": no " + role + " script";
      return false;
    }
    out->push_back(name);
  }
  return true;
}

// A missing companion_guid is accepted, but an absent or empty rows list, or one row without a
// guid, fails the load. Rows are appended as they are read, so a failure can leave earlier ones in
// out.
bool load_pinned_set(const std::string& mods_root, PinnedSet* out, std::string* error) {
  const std::string rel = "runtime/pinned_set.lua";
  DataValue data;
  if (!load_data_file(mods_root, rel, &data, error)) {
    return false;
  }
  out->companion_guid = data.string_field("companion_guid");
  const DataValue* rows = data.field("rows");
  if (rows == nullptr || rows->type != DataValue::Type::kTable || rows->items.empty()) {
    *error = rel + ": no rows";
    return false;
  }
  for (const DataValue& r : rows->items) {
    PinnedRow row;
    row.kind = r.string_field("kind");
    row.guid = r.string_field("guid");
    row.version = r.string_field("version");
    row.optional = r.bool_field("optional");
    if (row.guid.empty()) {
      *error = rel + ": a row without a guid";
      return false;
    }
    out->rows.push_back(row);
  }
  return true;
}

// Fails only when the file cannot be read or evaluated to a table. Absent fields take
// string_field's default without an error, so callers must check those they need.
bool load_prequel_profile(const std::string& mods_root, PrequelProfile* out, std::string* error) {
  const std::string rel = "runtime/prequel_profile.lua";
  DataValue data;
  if (!load_data_file(mods_root, rel, &data, error)) {
    return false;
  }
  out->guid = data.string_field("guid");
  out->staged_dir = data.string_field("staged_dir");
  out->store_dir = data.string_field("store_dir");
  out->ledger_file = data.string_field("ledger_file");
  return true;
}

}  // namespace q2host
