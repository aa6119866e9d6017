-- The loader over the real plugin API table and the real text-data part, with small stand-in
-- plugins.
local support = require("tests.lua.support.loader_rig")

local G = support.guid

local PLUGINS = {
  env = "Exported = 'env'\n",
  sjson = table.concat({
    "function hook(path, fn)",
    "  rom.data.on_sjson_read_as_string(function(_, text) return text end, path)",
    "end",
    "function decode(text) return { text = text } end",
    "function encode(data) return data.text end",
  }, "\n"),
  import_events = table.concat({
    "OnAnyLoad({ 'queued' })",
    "rom.on_import.post(function(name) posts = posts or {}; posts[#posts + 1] = name end)",
  }, "\n"),
  modfile = table.concat({
    "rom.on_import.pre(function()",
    "  rom.game.ModKit = {",
    "    Mod = { Register = function(name) return { name = name } end },",
    "    Path = { Wrap = function(path, wrapper)",
    "      local base = rom.game[path]",
    "      rom.game[path] = function(...) return wrapper(base, ...) end",
    "    end },",
    "  }",
    "end)",
  }, "\n"),
  modutil = "files = { io = io, os = os, require = require }\n",
}

describe("the loader over the real plugin API", function()
  it("loads the base plugins, replays the imports and proves the chain", function()
    local files = support.base_files(nil, PLUGINS)
    files["/content/Game/Fonts.sjson"] = "Fonts = []"
    local w =
      support.build({ files = files, enabled = G("cosmetics") .. "\n", real_text_fix = true })
    local fake, host, rom, L = w.fake, w.G, w.rom, w.L

    assert.is_true(L.run_early())
    for _, row in ipairs(L._state.ORDER) do
      local line = "[info] plugin " .. row.guid .. " " .. row.version .. " loaded"
      assert.are.equal(not row.optional, fake.has_line(line), line)
    end
    assert.is_true(fake.has_line("[info] plugins: 7 loaded, 0 failed, 1 not staged"))
    assert.is_true(fake.has_line("[info]   not staged: " .. G("cosmetics")))
    local modutil = rom.mods[G("modutil")]
    assert.are.equal(rom._env_extras.io, modutil.files.io)
    assert.are.equal(rom._env_extras.os, modutil.files.os)
    assert.are.equal(rom._env_extras.require, modutil.files.require)
    assert.is_nil(load("return io", "=host", "t", host)())
    assert.are.equal("table", type(host.ModKit))

    local registered = {}
    host.OnAnyLoad = function(arg)
      registered[#registered + 1] = arg[1]
    end
    host.SetupAudioState = function()
      return "audio"
    end
    L.run_late()
    assert.are.same({ "queued" }, registered)
    assert.are.same({ "Main.lua", "RoomLogic.lua" }, rom.mods[G("import_events")].posts)
    assert.are.equal("audio", host.SetupAudioState())
    assert.is_truthy(fake.find_line("^%[info%] selftest: wrapped SetupAudioState fired"))
    assert.is_true(
      fake.has_line(
        "[info] sjson fidelity on Game/Fonts.sjson: original 10 B, re-encoded 10 B, byte-identical=true"
      )
    )
  end)
end)
