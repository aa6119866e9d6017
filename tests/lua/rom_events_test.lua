-- Import events, host-data seeding, the registry and its all-loaded event, inert registrations
-- and the plugin-environment extras, driven through the events part alone.
local fake_native = require("tests.lua.support.fake_native")
local lists = require("tests.lua.support.lists")
local rom_rig = require("tests.lua.support.rom_rig")

-- `setup(G)` may populate the host globals before the part is built.
local function build(setup)
  local fake, G = fake_native.state()
  if setup then
    setup(G)
  end
  local ctx = rom_rig.parts(fake, { "log_paths", "files", "events" }, G)
  -- What the parts before this one log is tested with them.
  fake.forget_lines()
  return ctx.rom, fake, G, ctx
end

local function host_compat()
  local fake, G = fake_native.state()
  return rom_rig.parts(fake, {}, G).host.compat
end

local COMPAT = host_compat()
local NAMED = COMPAT.named_requirements
local VOICE = COMPAT.voice_line

-- A voice-line set shaped as the plugin expects, with the two alternatives given.
local function voice_set(alt1, alt2)
  return {
    [VOICE.set] = {
      [VOICE.requirements] = { [VOICE.alternatives] = { alt1, alt2 } },
    },
  }
end

local function voice_line(i)
  return "[info] compat: seeded an empty "
    .. VOICE.match_any
    .. " list on "
    .. VOICE.global
    .. "."
    .. VOICE.set
    .. "."
    .. VOICE.requirements
    .. " alternative "
    .. i
end

local function compat_lines(fake)
  local out = {}
  for _, line in ipairs(fake.lines) do
    if line:find("compat:", 1, true) then
      out[#out + 1] = line
    end
  end
  return out
end

describe("host profile compat section", function()
  it("names 23 destination tables, 5 requirements and the voice-line path", function()
    assert.are.equal(23, #COMPAT.destination_tables)
    assert.are.equal(5, #NAMED.names)
    for _, key in ipairs({ "global", "alternatives", "feature" }) do
      assert.are.equal("string", type(NAMED[key]), key)
    end
    for _, key in ipairs({ "global", "set", "requirements", "alternatives", "match_any" }) do
      assert.are.equal("string", type(VOICE[key]), key)
    end
  end)
end)

describe("rom.game", function()
  it("is the host global table itself", function()
    local rom, _, G = build()
    assert.are.equal(G, rom.game)
    rom.game.PluginWrote = 7
    assert.are.equal(7, rawget(G, "PluginWrote"))
  end)
end)

describe("import events", function()
  it("calls each kind's listeners in order with only the script name", function()
    local rom = build()
    local seen = {}
    local function record(tag)
      return function(...)
        seen[#seen + 1] = { tag, select("#", ...), ... }
      end
    end
    rom.on_import.pre(record("pre1"))
    rom.on_import.post(record("post1"))
    rom.on_import.pre(record("pre2"))
    assert.are.equal(0, select("#", rom.on_import.post(record("post2"))))
    assert.are.equal(0, select("#", rom._fire_import("pre", "Main.lua")))
    rom._fire_import("post", "Room.lua")
    assert.are.same({
      { "pre1", 1, "Main.lua" },
      { "pre2", 1, "Main.lua" },
      { "post1", 1, "Room.lua" },
      { "post2", 1, "Room.lua" },
    }, seen)
  end)

  local failing = {
    { which = "pre", kind = "pre" },
    { which = "post", kind = "post" },
    { which = "loaded", kind = "post" },
  }
  for _, case in ipairs(failing) do
    it(
      "logs a raising listener with its position and runs the rest (" .. case.which .. ")",
      function()
        local rom, fake = build()
        local register = rom.on_import[case.kind]
        local ran = {}
        register(function()
          ran[#ran + 1] = 1
        end)
        register(function()
          error("boom", 0)
        end)
        register(function()
          ran[#ran + 1] = 3
        end)
        rom._fire_import(case.which, "Main.lua")
        assert.are.same({ 1, 3 }, ran)
        assert.is_true(
          fake.has_line(
            "[error] on_import." .. case.kind .. '("Main.lua") listener #2 failed: boom'
          )
        )
      end
    )
  end

  it("calls a listener added during a firing from the next firing on", function()
    local rom = build()
    local calls = {}
    rom.on_import.pre(function(name)
      calls[#calls + 1] = "first " .. name
      if #calls == 1 then
        rom.on_import.pre(function(n)
          calls[#calls + 1] = "late " .. n
        end)
      end
    end)
    rom._fire_import("pre", "A.lua")
    assert.are.same({ "first A.lua" }, calls)
    rom._fire_import("pre", "B.lua")
    assert.are.same({ "first A.lua", "first B.lua", "late B.lua" }, calls)
  end)

  it("fires post listeners but seeds nothing for a kind other than pre and post", function()
    local rom, fake, G = build(function(G)
      G[NAMED.global] = {}
    end)
    local got
    rom.on_import.post(function(name)
      got = name
    end)
    rom._fire_import("loaded", "Main.lua")
    assert.are.equal("Main.lua", got)
    assert.are.same({}, compat_lines(fake))
    assert.is_nil(rawget(G, COMPAT.destination_tables[1]))
    assert.are.same({}, G[NAMED.global])
  end)

  it("seeds before the post listeners run", function()
    local rom, _, G = build()
    local seen
    rom.on_import.post(function()
      seen = rawget(G, COMPAT.destination_tables[1])
    end)
    rom._fire_import("post", "Main.lua")
    assert.are.equal("table", type(seen))
  end)
end)

describe("compat seeding: destination tables", function()
  it(
    "seeds only the absent tables, leaves present ones (even empty) untouched, logs once",
    function()
      local names = COMPAT.destination_tables
      local empty, full = {}, { keep = true }
      local rom, fake, G = build(function(G)
        G[names[2]] = empty
        G[names[5]] = full
        G[names[7]] = false
      end)
      rom._fire_import("post", "Main.lua")
      assert.are.equal(empty, G[names[2]])
      assert.are.same({}, empty)
      assert.are.equal(full, G[names[5]])
      assert.are.same({ keep = true }, full)
      assert.is_false(G[names[7]])
      local seeded, tables = {}, {}
      for i, name in ipairs(names) do
        if i ~= 2 and i ~= 5 and i ~= 7 then
          seeded[#seeded + 1] = name
          assert.are.same({}, G[name], name)
          tables[name] = G[name]
        end
      end
      local line = "[info] compat: seeded 20 absent destination table(s): "
        .. table.concat(seeded, ", ")
      assert.are.same({ line, "[warn] compat: guest-data fixup skipped" }, compat_lines(fake))

      -- Second firing (the room script): nothing to seed, nothing logged, same tables.
      local mark = #fake.lines + 1
      G[VOICE.global] = voice_set({ { [VOICE.match_any] = {} } }, { { [VOICE.match_any] = {} } })
      rom._fire_import("post", "Room.lua")
      assert.are.same({}, fake.log_since(mark))
      for name, t in pairs(tables) do
        assert.are.equal(t, G[name], name)
      end
    end
  )

  it("reads the globals without metamethods and stores through game", function()
    local first = COMPAT.destination_tables[1]
    local stored = {}
    local rom, _, G = build(function(G)
      setmetatable(G, {
        __index = function(_, k)
          if k == first then
            return { from_index = true }
          end
        end,
        __newindex = function(t, k, v)
          stored[#stored + 1] = k
          rawset(t, k, v)
        end,
      })
    end)
    stored = {}
    rom._fire_import("post", "Main.lua")
    assert.are.same({}, rawget(G, first))
    assert.are.equal(first, stored[1])
  end)
end)

describe("compat seeding: named requirements", function()
  local function record_shape(record)
    assert.are.same({ NAMED.alternatives }, lists.keys(record))
    local alternatives = record[NAMED.alternatives]
    assert.are.equal(4, #alternatives)
    for _, alt in ipairs(alternatives) do
      assert.are.same({ {}, {} }, alt)
      assert.are_not.equal(alt[1], alt[2])
    end
  end

  it("adds the missing requirement records once and keeps existing ones", function()
    local kept = { mine = true }
    local rom, fake, G = build(function(G)
      G[NAMED.global] = { [NAMED.names[1]] = kept, [NAMED.names[4]] = false, Other = 1 }
      G[VOICE.global] = voice_set({ { [VOICE.match_any] = {} } }, { { [VOICE.match_any] = {} } })
    end)
    rom._fire_import("post", "Main.lua")
    local registry = G[NAMED.global]
    assert.are.equal(kept, registry[NAMED.names[1]])
    assert.is_false(registry[NAMED.names[4]])
    for _, i in ipairs({ 2, 3, 5 }) do
      record_shape(registry[NAMED.names[i]])
    end
    assert.are.equal(6, #lists.keys(registry))
    local line = "[info] compat: added 3 inert named requirement(s) of the "
      .. NAMED.feature
      .. " feature to "
      .. NAMED.global
      .. " (this host version never evaluates them)"
    assert.is_true(fake.has_line(line))

    local before = registry[NAMED.names[2]]
    local mark = #fake.lines + 1
    rom._fire_import("post", "Room.lua")
    assert.are.equal(before, registry[NAMED.names[2]])
    assert.are.same({}, fake.log_since(mark))
  end)

  local not_tables = { { label = "absent", value = nil }, { label = "a number", value = 3 } }
  for _, case in ipairs(not_tables) do
    it("does nothing when the requirements table is " .. case.label, function()
      local rom, fake, G = build(function(G)
        G[NAMED.global] = case.value
      end)
      rom._fire_import("post", "Main.lua")
      assert.are.equal(case.value, rawget(G, NAMED.global))
      assert.is_nil(fake.find_line("named requirement"))
    end)
  end
end)

describe("compat seeding: voice-line requirement", function()
  local cases = {
    {
      label = "seeds the first alternative only when the second has its list",
      set = function()
        return voice_set({ { Name = "a" } }, { { [VOICE.match_any] = { "x" } } })
      end,
      seeded = { 1 },
    },
    {
      label = "seeds both alternatives",
      set = function()
        return voice_set({ {} }, { {} })
      end,
      seeded = { 1, 2 },
    },
    {
      label = "skips an alternative without a first element",
      set = function()
        return voice_set({}, { {} })
      end,
      seeded = { 2 },
    },
  }
  for _, case in ipairs(cases) do
    it(case.label, function()
      local set = case.set()
      local rom, fake = build(function(G)
        G[VOICE.global] = set
      end)
      rom._fire_import("post", "Main.lua")
      local alts = set[VOICE.set][VOICE.requirements][VOICE.alternatives]
      local expected = {}
      for _, i in ipairs(case.seeded) do
        expected[#expected + 1] = voice_line(i)
        assert.are.same({}, alts[i][1][VOICE.match_any])
      end
      local got = {}
      for _, line in ipairs(compat_lines(fake)) do
        if line:find(VOICE.match_any, 1, true) or line:find("skipped", 1, true) then
          got[#got + 1] = line
        end
      end
      assert.are.same(expected, got)

      local mark = #fake.lines + 1
      rom._fire_import("post", "Room.lua")
      assert.are.same({}, fake.log_since(mark))
    end)
  end

  it("keeps an existing match-any list by identity", function()
    local list = { "KeepMe" }
    local set = voice_set({ { [VOICE.match_any] = list } }, { { [VOICE.match_any] = {} } })
    local rom, _, G = build(function(G)
      G[VOICE.global] = set
    end)
    rom._fire_import("post", "Main.lua")
    local alts = G[VOICE.global][VOICE.set][VOICE.requirements][VOICE.alternatives]
    assert.are.equal(list, alts[1][1][VOICE.match_any])
  end)

  local broken = {
    { label = "no voice-line table", value = nil },
    { label = "no such set", value = {} },
    { label = "no second alternative", value = voice_set({ { [VOICE.match_any] = {} } }, nil) },
  }
  for _, case in ipairs(broken) do
    it("logs the skip warning on " .. case.label, function()
      local rom, fake = build(function(G)
        G[VOICE.global] = case.value
      end)
      local ran = false
      rom.on_import.post(function()
        ran = true
      end)
      rom._fire_import("post", "Main.lua")
      assert.is_true(fake.has_line("[warn] compat: guest-data fixup skipped"))
      assert.is_true(ran)
    end)
  end
end)

describe("mods and the all-loaded event", function()
  it("returns nothing before the event and runs callbacks in order when it fires", function()
    local rom, fake = build()
    local order = {}
    for i = 1, 3 do
      local n = select(
        "#",
        rom.mods.on_all_mods_loaded(function()
          order[#order + 1] = i
          if i == 2 then
            error("bad", 0)
          end
        end)
      )
      assert.are.equal(0, n)
    end
    assert.are.same({}, order)
    rom._fire_all_mods_loaded()
    assert.are.same({ 1, 2, 3 }, order)
    assert.are.same({ "[error] on_all_mods_loaded #2: bad" }, fake.lines)
    rom._fire_all_mods_loaded()
    assert.are.same({ 1, 2, 3 }, order)
  end)

  it("runs a callback at once after the event, unprotected, and returns its results", function()
    local rom = build()
    rom._fire_all_mods_loaded()
    local a, b, c = rom.mods.on_all_mods_loaded(function()
      return 1, nil, "three"
    end)
    assert.are.same({ 1, nil, "three" }, { a, b, c })
    assert.are.equal(
      3,
      select(
        "#",
        rom.mods.on_all_mods_loaded(function()
          return 1, nil, "three"
        end)
      )
    )
    assert.has_error(function()
      rom.mods.on_all_mods_loaded(function()
        error("raised here", 0)
      end)
    end, "raised here")
  end)

  it("runs a callback registered while the event fires at once", function()
    local rom = build()
    local order = {}
    rom.mods.on_all_mods_loaded(function()
      order[#order + 1] = "outer"
      rom.mods.on_all_mods_loaded(function()
        order[#order + 1] = "inner"
      end)
      order[#order + 1] = "outer done"
    end)
    rom._fire_all_mods_loaded()
    assert.are.same({ "outer", "inner", "outer done" }, order)
  end)

  it("holds only on_all_mods_loaded before the loader registers plugins", function()
    local rom = build()
    assert.are.same(
      { "on_all_mods_loaded" },
      (function()
        local keys = {}
        for k in pairs(rom.mods) do
          keys[#keys + 1] = k
        end
        return keys
      end)()
    )
  end)
end)

describe("inert registrations", function()
  it("records gui and tether registrations and ignores the rest", function()
    local rom = build()
    local fn = function() end
    assert.are.equal(0, select("#", rom.gui.add_always_draw_imgui(fn)))
    assert.are.same({ fn }, rom.gui._always_draw)
    rom.tethers.add("a", 2)
    rom.tethers.add()
    assert.are.same({ { "a", 2 }, {} }, rom.tethers._tethers)
    for _, name in ipairs({ "remove", "remove_all", "clear_all" }) do
      assert.are.equal(0, select("#", rom.tethers[name]("a")))
    end
    assert.are.same({ { "a", 2 }, {} }, rom.tethers._tethers)
    assert.are.equal(0, select("#", rom.inputs.enable_vanilla_debug_keybinds(true)))
  end)
end)

describe("environment extras", function()
  local OTHER = "'): this port provides no Lua package library; only 'lpeg' is available natively"

  -- Calls require from a chunk named "plugin", as a plugin's main chunk would.
  local function require_from_plugin(extras, name)
    local chunk =
      assert(load("local m = require(...) return m", "=plugin", "t", { require = extras.require }))
    return pcall(chunk, name)
  end

  it("hands out the file libraries and keeps everything out of the host globals", function()
    local rom, _, G, ctx = build()
    assert.are.equal(ctx.iolib, rom._env_extras.io)
    assert.are.equal(ctx.oslib, rom._env_extras.os)
    assert.are.equal("function", type(rom._env_extras.require))
    for _, name in ipairs({ "io", "os", "require", "package" }) do
      assert.is_nil(rawget(G, name), name)
    end
  end)

  it("opens lpeg through the native table once and caches it", function()
    local rom, fake = build()
    local first = rom._env_extras.require("lpeg")
    local second = rom._env_extras.require("lpeg")
    assert.are.equal(require("lpeg"), first)
    assert.are.equal(first, second)
    assert.are.equal(1, fake.calls.open_lpeg)
  end)

  local others = { "socket", "lfs", "lpeg.re", "LPEG" }
  for _, name in ipairs(others) do
    it("raises a catchable error blamed on the caller for " .. name, function()
      local rom, fake = build()
      local ok, err = require_from_plugin(rom._env_extras, name)
      assert.is_false(ok)
      assert.are.equal("plugin:1: require('" .. name .. OTHER, err)
      assert.is_nil(fake.calls.open_lpeg)
    end)
  end

  it("raises the native reason when lpeg cannot be opened, and retries later", function()
    local rom, fake = build()
    fake.fail.open_lpeg = "no native module"
    local ok, err = require_from_plugin(rom._env_extras, "lpeg")
    assert.is_false(ok)
    assert.are.equal("plugin:1: require('lpeg') failed: no native module", err)
    fake.fail.open_lpeg = nil
    assert.are.equal(require("lpeg"), rom._env_extras.require("lpeg"))
  end)
end)
