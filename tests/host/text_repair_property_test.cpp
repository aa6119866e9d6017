// Generated text files, from a fixed seed, through the runtime's record repair and then the
// host's strict reader: every record the repair keeps must be read, and every repaired file must
// read to its end. Comparing the repair with itself (fast path against field walk) cannot find a
// record that both keep and the reader stops at; only the reader can.
#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>

#include "host_test_support.hpp"
#include "q2host/content_scripts.hpp"
#include "q2host/lua_state.hpp"
#include "q2host/protected.hpp"
#include "q2host/text_reader.hpp"

namespace {

using namespace q2host_test;

// Builds `count` files from `seed`, repairs each, and returns a list of { repaired text, number
// of records in it } (the number is nil when the repaired text is not a text file at all).
const char* kDriver = R"(
local source, seed, count, layout, formats = ...
local loader = {}
local chunk = assert(load(source, "@runtime/loader/text_fix.lua", "t"))
local members = chunk({
  loader = loader,
  layout = assert(load(layout, "=layout", "t", {}))(),
  lines = assert(load(formats, "=log_lines", "t", {}))(),
  native = { log = function() end },
})
for k, v in pairs(members) do loader[k] = v end

local state = seed
local function int(lo, hi)
  state = (state * 16807) % 2147483647
  return lo + state % (hi - lo + 1)
end
local function pick(list)
  return list[int(1, #list)]
end
local function run(bytes, n)
  local out = {}
  for i = 1, n do
    out[i] = pick(bytes)
  end
  return table.concat(out)
end

local TEXT = { "a", "b", " ", "{", "}", "[", "]", "=", ":", ",", "\n", "\\", "/", "*" }
local WORD = { "a", "Z", "0", "9", ".", "_", "-" }
local VALUES = {
  function() return '"' .. run(TEXT, pick({ 0, 2, 12, 127, 128 })) .. '"' end,
  function() return '"""' .. run(TEXT, int(0, 6)) .. string.rep('"', int(3, 5)) end,
  function() return run(WORD, pick({ 1, 3, 127, 128 })) end,
  function() return "" end,
  function() return " " end,
  function() return pick({ "[1]", "{A=1}", "[]" }) end,
}
local KEYS = { "Id", "Id", "InheritFrom", "T", "DisplayName", "X.y-z", "" }
local SEPS = { "=", "=", ":", " = ", "= " }
local JOINS = { ",", ",", " ", "\n", ",," }

local function record()
  local parts = { "{" }
  local good_id = int(1, 10) <= 6
  if good_id then
    parts[2] = 'Id="' .. run(WORD, int(1, 20)) .. '"'
  end
  for i = 1, int(0, 4) do
    if i > 1 or good_id then
      parts[#parts + 1] = pick(JOINS)
    end
    parts[#parts + 1] = pick(KEYS) .. pick(SEPS) .. pick(VALUES)()
  end
  parts[#parts + 1] = pick({ "}", " }", ",}" })
  return table.concat(parts)
end

local HEADERS = { '{lang="en",Texts=[', "\239\187\191/* x */\n{ lang = en\n Texts = [\n" }
local out = {}
for i = 1, count do
  local pieces = { pick(HEADERS) }
  for j = 1, int(1, 6) do
    if j > 1 then
      pieces[#pieces + 1] = pick({ ",", "\n", ", " })
    end
    pieces[#pieces + 1] = record()
  end
  pieces[#pieces + 1] = "\n]\n}\n"
  local fixed = loader.text_fix_file("F", table.concat(pieces))
  local _, spans = loader.text_scan(fixed)
  out[i] = { fixed, spans and #spans or nil }
end
return out
)";

struct Case {
  std::string text;
  int records = -1;  // -1: the repaired text is not a text file
};

std::vector<Case> repaired_cases(lua_Integer seed, int count, std::string* error) {
  std::vector<Case> cases;
  std::string source, layout, formats;
  if (!q2host::read_file(kRepo + "/mods/runtime/loader/text_fix.lua", &source, error) ||
      !q2host::read_file(kRepo + "/mods/runtime/layout.lua", &layout, error) ||
      !q2host::read_file(kRepo + "/mods/runtime/log_lines.lua", &formats, error)) {
    return cases;
  }
  q2host::LuaState state;
  lua_State* L = state.get();
  if (luaL_loadbufferx(L, kDriver, std::strlen(kDriver), "=driver", "t") != LUA_OK) {
    *error = lua_tostring(L, -1);
    return cases;
  }
  lua_pushlstring(L, source.data(), source.size());
  lua_pushinteger(L, seed);
  lua_pushinteger(L, count);
  lua_pushlstring(L, layout.data(), layout.size());
  lua_pushlstring(L, formats.data(), formats.size());
  if (!q2host::pcall_traceback(L, 5, 1, error)) return cases;
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    std::size_t len = 0;
    const char* text = lua_tolstring(L, -2, &len);
    Case c;
    c.text.assign(text != nullptr ? text : "", len);
    if (lua_isnumber(L, -1)) c.records = static_cast<int>(lua_tointeger(L, -1)) / 2;
    cases.push_back(std::move(c));
    lua_pop(L, 3);
  }
  return cases;
}

TEST(HostTextRepairProperty, EveryKeptRecordIsReadAndEveryFileReadsToItsEnd) {
  std::string error;
  const std::vector<Case> cases = repaired_cases(20261224, 4000, &error);
  ASSERT_EQ(cases.size(), 4000u) << error;
  int with_records = 0;
  for (const Case& c : cases) {
    ASSERT_GE(c.records, 0) << c.text;
    const q2host::TextReadResult read = q2host::read_text_records(c.text);
    ASSERT_TRUE(read.header_ok) << c.text;
    ASSERT_TRUE(read.complete) << "stopped at " << read.stop_offset << " of:\n" << c.text;
    ASSERT_EQ(read.ids.size(), static_cast<std::size_t>(c.records)) << c.text;
    if (c.records > 0) ++with_records;
  }
  // The generator must exercise kept records, not only drop everything.
  EXPECT_GT(with_records, 1000);
}

}  // namespace
