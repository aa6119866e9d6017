// A text file that the host's reader cuts short loses every record behind the first malformed
// one; read back after the runtime's record repair, it keeps every good record.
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

const std::string kRepairScript = kRepo + "/mods/runtime/loader/text_fix.lua";

// Loads the repair module in a device-like state and runs text_fix_file over `text`.
const char* kDriver = R"(
local source, name, text, layout, formats = ...
local lines = {}
local loader = {}
local chunk = assert(load(source, "@runtime/loader/text_fix.lua", "t"))
local members = chunk({
  loader = loader,
  layout = assert(load(layout, "=layout", "t", {}))(),
  lines = assert(load(formats, "=log_lines", "t", {}))(),
  native = { log = function(line) lines[#lines + 1] = line end },
})
for k, v in pairs(members) do loader[k] = v end
return loader.text_fix_file(name, text), table.concat(lines, "\n")
)";

// `ok` turns true as the last step of repair(), once the module has returned a string; on an
// earlier return it stays false, `text` and `log` stay empty and `error` holds the reason.
struct Repaired {
  bool ok = false;
  std::string text;
  std::string log;
  std::string error;
};

// Makes a new Lua state for each call, so nothing the module leaves in its loader table carries
// over to the next file. A failure comes back in `error`, and the caller asserts on `ok`.
Repaired repair(const std::string& name, const std::string& text) {
  Repaired out;
  std::string source, layout, formats;
  if (!q2host::read_file(kRepairScript, &source, &out.error) ||
      !q2host::read_file(kRepo + "/mods/runtime/layout.lua", &layout, &out.error) ||
      !q2host::read_file(kRepo + "/mods/runtime/log_lines.lua", &formats, &out.error)) {
    return out;
  }
  q2host::LuaState state;
  lua_State* L = state.get();
  if (luaL_loadbufferx(L, kDriver, std::strlen(kDriver), "=driver", "t") != LUA_OK) {
    out.error = lua_tostring(L, -1);
    return out;
  }
  // The push order is that of the driver's `local source, name, text, layout, formats = ...`. The
  // explicit lengths keep a NUL byte from ending a string early.
  lua_pushlstring(L, source.data(), source.size());
  lua_pushlstring(L, name.data(), name.size());
  lua_pushlstring(L, text.data(), text.size());
  lua_pushlstring(L, layout.data(), layout.size());
  lua_pushlstring(L, formats.data(), formats.size());
  // Five arguments go in and two results come out: the repaired text, at index -2 afterwards, and
  // the logged lines joined by line feeds, at -1.
  if (!q2host::pcall_traceback(L, 5, 2, &out.error)) {
    return out;
  }
  size_t len = 0;
  const char* fixed = lua_tolstring(L, -2, &len);
  // lua_tolstring gives null for nil, a boolean or a table, so a module that returns no text ends
  // as an error instead of reaching assign().
  if (fixed == nullptr) {
    out.error = "text_fix_file returned no string";
    return out;
  }
  // Copied while the value is still on the stack, since Lua owns these bytes and may free them
  // once the string is popped.
  out.text.assign(fixed, len);
  const char* log = lua_tostring(L, -1);
  out.log = log != nullptr ? log : "";
  out.ok = true;
  return out;
}

// Two good records, one with its Id second (reordered by the repair), one with an array value
// (dropped), then two more good records.
const std::string kBroken =
    "{\n  lang = en\n  Texts = [\n"
    "    {Id=\"Gate_Title\",DisplayName=\"The Gate\"},\n"
    "    {Id=\"Gate_Hint\",DisplayName=\"Knock twice\"},\n"
    "    {DisplayName=\"Warden\",Id=\"Warden_Name\"},\n"
    "    {Id=\"Warden_Tags\",Tags=[\"stern\",\"old\"]},\n"
    "    {Id=\"Vault_Title\",DisplayName=\"The Vault\"},\n"
    "    {Id=\"Vault_Hint\",InheritFrom=\"Gate_Hint\"}\n"
    "  ]\n}\n";

TEST(HostTextRepair, RepairedFileKeepsEveryGoodRecord) {
  const q2host::TextReadResult unrepaired = q2host::read_text_records(kBroken);
  // The third record puts DisplayName before Id and the reader stops there, so two ids come out of
  // six records.
  EXPECT_EQ(unrepaired.ids, (std::vector<std::string>{"Gate_Title", "Gate_Hint"}));
  EXPECT_FALSE(unrepaired.complete);

  const Repaired fixed = repair("Game__Text__en__Gate.sjson", kBroken);
  ASSERT_TRUE(fixed.ok) << fixed.error;
  const q2host::TextReadResult repaired = q2host::read_text_records(fixed.text);
  EXPECT_TRUE(repaired.complete) << fixed.text;
  // Record 4, Warden_Tags, is gone because of its array value; the five others keep their file
  // order, Warden_Name among them now that its Id comes first.
  EXPECT_EQ(repaired.ids, (std::vector<std::string>{"Gate_Title", "Gate_Hint", "Warden_Name",
                                                    "Vault_Title", "Vault_Hint"}));
  EXPECT_NE(fixed.log.find("Game__Text__en__Gate.sjson -- dropping record 4 of 6"),
            std::string::npos)
      << fixed.log;
  // The header and the tail stay byte for byte.
  EXPECT_EQ(fixed.text.rfind("{\n  lang = en\n  Texts = [", 0), 0u) << fixed.text;
  EXPECT_EQ(fixed.text.substr(fixed.text.size() - 5), "}]\n}\n") << fixed.text;
}

TEST(HostTextRepair, ExampleTextFilesNeedNoRepair) {
  for (const char* rel : {"Game/Text/en/UiText.sjson", "Game/Text/en/HelpText.sjson",
                          "Game/Text/de/UiText.sjson", "Game/Text/de/HelpText.sjson"}) {
    SCOPED_TRACE(rel);
    std::string text;
    std::string error;
    ASSERT_TRUE(q2host::read_file(kRepo + "/examples/content/" + std::string(rel), &text, &error));
    const q2host::TextReadResult read = q2host::read_text_records(text);
    EXPECT_TRUE(read.complete);
    const Repaired fixed = repair(rel, text);
    ASSERT_TRUE(fixed.ok) << fixed.error;
    EXPECT_EQ(fixed.text, text);
    // With no call to native.log the driver joins an empty list, which gives the empty string.
    EXPECT_EQ(fixed.log, "");
  }
}

}  // namespace
