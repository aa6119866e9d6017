-- The example base libraries one by one: configuration, modfile directives, the mod-utility
-- library's wrap and index hook, and the import-event library's listeners.
local rig = require("tests.lua.support.plugins_rig")

local G = rig.guid
local BASE = { "env", "env_alias", "config", "sjson", "import_events", "modfile", "modutil" }

-- A state with the base libraries loaded in pinned order, before any import event.
local function base(files)
  local guids = {}
  for i, kind in ipairs(BASE) do
    guids[i] = G(kind)
  end
  local st = rig.state({ guids = guids, files = files, content = { "Game/Fonts.sjson" } })
  local L = rig.loader(st)
  L.install_pre_script_shims()
  for _, guid in ipairs(guids) do
    rig.load_plugin(st, guid)
  end
  return st
end

describe("the configuration library", function()
  local CFG = "/mods/config/Some-Plugin.cfg"

  it("keeps nested sections in config/<GUID>.cfg and reads them back", function()
    local st = base()
    local lib = st.rom.mods[G("config")]
    local cfg = lib.bind_table(
      "Some-Plugin",
      { Audio = { Music = { Volume = 0.5, On = true } }, Name = { Value = "x" } }
    )
    assert.are.equal(0.5, cfg.Audio.Music.Volume)
    -- Defaults the file lacked are on disk at once, for the player to edit.
    assert.are.equal(
      '[Audio.Music]\nOn = true\nVolume = 0.5\n\n[Name]\nValue = "x"\n\n',
      st.fake.files[CFG]
    )
    cfg.Audio.Music.Volume = 0.75
    cfg.Name.Value = 'say "hi"'
    assert.are.equal(1, st.rom.config.flush())
    local text = st.fake.files[CFG]
    assert.are.equal(
      '[Audio.Music]\nOn = true\nVolume = 0.75\n\n[Name]\nValue = "say \\"hi\\""\n\n',
      text
    )

    local again = base({ [CFG] = text })
    local cfg2 = again.rom.mods[G("config")].bind_table("Some-Plugin", {
      Audio = { Music = { Volume = 0.5, On = true } },
      Name = { Value = "x" },
    })
    assert.are.equal(0.75, cfg2.Audio.Music.Volume)
    assert.are.equal('say "hi"', cfg2.Name.Value)
  end)

  it("keeps the declared type against the file and against assignments", function()
    local st = base({ [CFG] = '[General]\nCount = "many"\nFlag = false\n' })
    local lib = st.rom.mods[G("config")]
    local cfg = lib.bind_table("Some-Plugin", { General = { Count = 3, Flag = true } })
    assert.are.equal(3, cfg.General.Count)
    assert.is_false(cfg.General.Flag)
    local cases = {
      { "Count", "text", "takes a number" },
      { "Missing", 1, "is not a declared setting" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(function()
        cfg.General[case[1]] = case[2]
      end)
      assert.is_false(ok)
      assert.is_truthy(tostring(err):find(case[3], 1, true), err)
    end
    local settings = lib.open("Some-Plugin")
    assert.is_true(settings:set("General", "Count", 4))
    assert.are.equal(4, cfg.General.Count)
    local none, reason = settings:set("General", "Nope", 1)
    assert.is_nil(none)
    assert.are.equal("settings: General.Nope is not bound", reason)
    assert.are.equal(lib.open({ _PLUGIN = { guid = "Some-Plugin" } }), settings)
  end)
end)

describe("the modfile interpreter", function()
  it("parses directives and reports bad lines", function()
    local st = base()
    local parse = st.rom.mods[G("modfile")].parse
    local parsed, problems = parse(table.concat({
      "# comment",
      "Load Priority 5",
      'Import "early.lua"',
      'To "Main.lua"',
      'Top Import "a.lua"  # trailing comment',
      'Import "b.lua"',
      'To "Game/Fonts.sjson"',
      'SJSON "fonts.sjson"',
      "Frobnicate",
      'Import "unterminated',
    }, "\r\n"))
    assert.are.equal(5, parsed.priority)
    local got = {}
    for _, d in ipairs(parsed.directives) do
      got[#got + 1] = d.op .. " " .. d.file .. " -> " .. d.target .. " @" .. d.line
    end
    assert.are.same({
      "top_import a.lua -> Main.lua @5",
      "import b.lua -> Main.lua @6",
      "sjson fonts.sjson -> Game/Fonts.sjson @8",
    }, got)
    assert.are.same({
      "line 3: Import without a To line",
      'line 9: unknown directive "Frobnicate"',
      "line 10: unterminated quote",
    }, problems)
  end)

  it("runs imports in the host globals and registers SJSON patches at the import events", function()
    local folder = "/mods/plugins/" .. G("env_alias") .. "/"
    local st = base({
      [folder .. "modfile.txt"] = 'To "RoomLogic.lua"\nImport "late.lua"\nTo "Game/Fonts.sjson"\nSJSON "fonts.sjson"\n',
      [folder .. "late.lua"] = "LateImported = (LateImported or 0) + 1\n",
      [folder .. "fonts.sjson"] = '{ Fonts = [ { Name = "TinyFont" Size = 9 } ] }',
    })
    st.rom._fire_import("pre", "Main.lua")
    assert.are.equal("table", type(st.host.ModKit))
    assert.are.equal(0, #st.rom.data._sjson_read)
    st.rom._fire_import("post", "Main.lua")
    assert.is_nil(rawget(st.host, "LateImported"))
    assert.are.equal(1, #st.rom.data._sjson_read)
    st.rom._fire_import("post", "RoomLogic.lua")
    assert.are.equal(1, rawget(st.host, "LateImported"))
    assert.are.equal(1, #st.rom.data._sjson_read)

    local hook = st.rom.data._sjson_read[1]
    assert.are.equal("/content/Game/Fonts.sjson", hook.filter)
    local out = hook.fn(nil, st.fake.files["/content/Game/Fonts.sjson"])
    assert.is_truthy(
      out:find(
        '    { Name = "TitleFont" Size = 32 }\n    { Name = "TinyFont" Size = 9 }\n',
        1,
        true
      ),
      out
    )
  end)
end)

describe("the mod-utility library", function()
  local function injected()
    local st = base()
    st.rom._fire_import("pre", "Main.lua")
    return st, st.host.ModKit
  end

  it("wraps dotted paths with callable tables and refuses what it cannot wrap", function()
    local st, mu = injected()
    st.host.Outer = {
      Inner = function(x)
        return x * 2
      end,
    }
    local mod = mu.Mod.Register("Tester")
    assert.are.equal(mod, mu.Mod.Register("Tester"))
    mu.Path.Wrap("Outer.Inner", function(base_fn, x)
      return base_fn(x) + 1
    end, mod)
    mu.Path.Wrap("Outer.Inner", function(base_fn, x)
      return base_fn(x) * 10
    end)
    assert.are.equal(70, st.host.Outer.Inner(3))
    assert.are.same({ "Outer.Inner" }, mod.Wraps)
    assert.are.same({ path = "Outer.Inner", mod = "?" }, mu.Path.Wrap.wraps[2])

    local cases = {
      { "Missing", print, "Missing is not a function" },
      { "Outer.Inner", "text", "is not a function" },
      { 42, print, "expected a dotted global path" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(mu.Path.Wrap, case[1], case[2])
      assert.is_false(ok)
      assert.is_truthy(tostring(err):find(case[3], 1, true), err)
    end
  end)

  it("reaches registered mods through its index hook and keeps the host's own lookup", function()
    local st = base()
    setmetatable(st.host, { __index = { EngineBinding = "engine" } })
    st.rom._fire_import("pre", "Main.lua")
    local mod = st.host.ModKit.Mod.Register("SomeMod")
    assert.are.equal(mod, st.host.SomeMod)
    assert.are.equal("engine", st.host.EngineBinding)
    assert.is_nil(st.host.NothingHere)
  end)

  it(
    "calls once_loaded callbacks after the room script's post-import, and at once later",
    function()
      local st = base()
      local entry = st.rom.mods[G("modutil")]
      local seen = {}
      entry.once_loaded(function(lib)
        seen[#seen + 1] = lib
      end)
      st.rom._fire_import("pre", "Main.lua")
      st.rom._fire_import("post", "Main.lua")
      assert.are.same({}, seen)
      st.rom._fire_import("post", "RoomLogic.lua")
      assert.are.same({ st.host.ModKit }, seen)
      assert.are.equal(
        "now",
        entry.once_loaded(function()
          return "now"
        end)
      )
    end
  )
end)

describe("the import-event library", function()
  it("filters by script, contains failing listeners and runs late listeners at once", function()
    local st = base()
    local events = st.rom.mods[G("import_events")]
    local seen = {}
    events.on_post_import("RoomLogic.lua", function(script)
      seen[#seen + 1] = "room:" .. script
    end)
    events.on_post_import(function()
      error("listener broke")
    end)
    events.on_post_import(function(script)
      seen[#seen + 1] = "any:" .. script
    end)
    st.rom._fire_import("post", "Main.lua")
    st.rom._fire_import("post", "RoomLogic.lua")
    assert.are.same({ "any:Main.lua", "room:RoomLogic.lua", "any:RoomLogic.lua" }, seen)
    assert.is_truthy(
      st.fake.find_line(
        "^%[error%] import events: post listener #%d+ for Main.lua failed: .*listener broke"
      )
    )
    events.on_post_import("Main.lua", function(script)
      seen[#seen + 1] = "late:" .. script
    end)
    assert.are.equal("late:Main.lua", seen[4])
  end)

  it("fails to load when the host has no any-load registrar and nothing buffers it", function()
    local st = rig.state({ guids = { G("env"), G("import_events") } })
    rig.loader(st)
    rig.load_plugin(st, G("env"))
    local ok, err = pcall(rig.load_plugin, st, G("import_events"))
    assert.is_false(ok)
    assert.is_truthy(tostring(err):find("the host has no OnAnyLoad", 1, true), err)
  end)
end)
