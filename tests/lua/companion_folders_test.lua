-- The companion's parts keep to their folders' edges: a part reaches another folder only through
-- that folder's exported surface (ctx.<folder>.<member>), only a folder it declares it uses, the
-- arrows between folders go down the levels below, so they form no cycle, and what a folder
-- exports another folder uses. Read from the files' text; the parts are StyLua-formatted, so a
-- part's members are the keys of its final returned table at one indent.
local fake_native = require("tests.lua.support.fake_native")
local code_of = require("tests.lua.support.lua_code").code_of

local DIR = "mods/runtime/dual_screen/"
-- A folder uses only folders of a lower level.
local LEVEL = { env = 1, view = 2, input = 2, life = 3 }
-- What the installer hands every part besides the surfaces.
local BASE = {}
for _, name in ipairs({ "native", "snapshot", "host", "screen", "modes", "G", "callable" }) do
  BASE[name] = true
end

local function members_of(code)
  local from = 1
  for s in code:gmatch("()\nreturn {") do
    from = s
  end
  local set = {}
  for name in code:sub(from):gmatch("\n  ([%a_][%w_]*) =") do
    set[name] = true
  end
  return set
end

-- Every breach of the layout, as text. `read(path)` gives a part's text or nil.
local function problems(folders, read)
  local out, by_name, code, members = {}, {}, {}, {}
  local function bad(...)
    out[#out + 1] = table.concat({ ... }, " ")
  end
  for _, folder in ipairs(folders) do
    by_name[folder.name] = folder
    members[folder.name] = {}
    if not LEVEL[folder.name] then
      bad(folder.name, "is not a known folder")
    end
    for _, part in ipairs(folder.parts) do
      local path = folder.name .. "/" .. part .. ".lua"
      local text = read(path)
      if text == nil then
        bad(path, "is missing")
      else
        code[path] = code_of(text)
        for name in pairs(members_of(code[path])) do
          members[folder.name][name] = true
        end
      end
    end
  end
  local taken, used_by_others = {}, {}
  for _, folder in ipairs(folders) do
    for _, used in ipairs(folder.uses) do
      used_by_others[used] = true
    end
  end
  for _, folder in ipairs(folders) do
    local uses = {}
    for _, used in ipairs(folder.uses) do
      uses[used] = true
      if not (LEVEL[used] and LEVEL[folder.name] and LEVEL[used] < LEVEL[folder.name]) then
        bad(folder.name, "must not use", used)
      end
    end
    for _, name in ipairs(folder.exports) do
      if not members[folder.name][name] then
        bad(folder.name, "exports", name, "that no part defines")
      end
    end
    for _, part in ipairs(folder.parts) do
      local path = folder.name .. "/" .. part .. ".lua"
      for name, dot, member in (code[path] or ""):gmatch("%f[%w_.]ctx%.([%a_][%w_]*)(%.?)([%w_]*)") do
        local other = by_name[name]
        if other and (dot == "" or member == "") then
          bad(path, "takes the surface of", name, "whole")
        elseif other then
          local exported = {}
          for _, e in ipairs(other.exports) do
            exported[e] = true
          end
          if not uses[name] then
            bad(path, "uses", name, "which", folder.name, "does not declare")
          elseif not exported[member] then
            bad(path, "uses", name .. "." .. member, "which", name, "does not export")
          else
            taken[name .. "." .. member] = true
          end
        elseif not (BASE[name] or members[folder.name][name]) then
          bad(path, "uses", name, "which is no member of", folder.name)
        end
      end
    end
  end
  -- The installer takes the surface of the folder no other folder uses.
  for _, folder in ipairs(folders) do
    for _, name in ipairs(folder.exports) do
      if used_by_others[folder.name] and not taken[folder.name .. "." .. name] then
        bad(folder.name, "exports", name, "that no other folder uses")
      end
    end
  end
  return out
end

local function folders()
  local text = assert(fake_native.read_repo(DIR .. "folders.lua"))
  return assert(load(text, "@folders.lua", "t", {}))()
end

local function repo_read(path)
  return fake_native.read_repo(DIR .. path)
end

describe("the companion's folders", function()
  it("hold every part file, and the parts keep to the folders' edges", function()
    local listed = {}
    for _, folder in ipairs(folders()) do
      for _, part in ipairs(folder.parts) do
        listed[folder.name .. "/" .. part .. ".lua"] = true
      end
    end
    local files = 0
    for _, path in ipairs(fake_native.repo_lua_files(DIR)) do
      path = path:sub(#DIR + 1)
      if path ~= "folders.lua" then
        files = files + 1
        assert(listed[path], path .. " is in no folder's list")
      end
    end
    assert.is_true(files > 20)
    assert.same({}, problems(folders(), repo_read))
  end)

  it("finds each kind of breach", function()
    local PART = "local ctx = ...\n%s\nreturn {\n  f = f,\n}\n"
    local ENV = "local ctx = ...\nlocal S = {}\n%s\nreturn {\n  S = S,\n  f = f,\n}\n"
    local function tree(env_code, view_code, view_uses)
      local texts = {
        ["env/a.lua"] = ENV:format(
          env_code or 'local function f() end -- ctx.life.f\nlocal s = "ctx.x"'
        ),
        ["view/b.lua"] = PART:format(view_code),
        ["life/c.lua"] = PART:format("local function f() return ctx.view.f() end"),
      }
      local list = {
        { name = "env", uses = {}, parts = { "a" }, exports = { "S", "f" } },
        { name = "view", uses = view_uses or { "env" }, parts = { "b" }, exports = { "f" } },
        { name = "life", uses = { "env", "view" }, parts = { "c" }, exports = { "f" } },
      }
      return list, function(path)
        return texts[path]
      end
    end
    local cases = {
      { nil, "local S = ctx.env.S\nlocal function f() return ctx.env.f() end", nil, nil },
      {
        "local function f() return ctx.life.f() end",
        "local f = ctx.env.f",
        nil,
        "a.lua uses life",
      },
      { nil, "local function f() return ctx.env.g() end", nil, "does not export" },
      {
        nil,
        "local function f() return ctx.life.f() end",
        { "env" },
        "which view does not declare",
      },
      { nil, "local function f() end", { "env", "life" }, "view must not use life" },
      { nil, "local function f() return ctx.stop() end", nil, "stop which is no member of view" },
      { nil, "local env = ctx.env\nlocal function f() end", nil, "surface of env whole" },
      { nil, "local function f() end", { "env", "input" }, "view must not use input" },
      { nil, "local function f() end", { "nothing" }, "view must not use nothing" },
      { nil, "local function f() end", nil, "env exports S that no other folder uses" },
    }
    for _, case in ipairs(cases) do
      local list, read = tree(case[1], case[2], case[3])
      local found = table.concat(problems(list, read), "\n")
      if case[4] == nil then
        assert.equal("", found)
      else
        assert.truthy(found:find(case[4], 1, true), case[4] .. " not in: " .. found)
      end
    end
  end)
end)
