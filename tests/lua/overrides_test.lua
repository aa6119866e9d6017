local lists = require("tests.lua.support.lists")
local parts = require("tests.lua.support.loader_rig")

local snapshot = parts.snapshot

-- A loader with the overrides part; the host has a package-load binding, a room-resource loader
-- and a voice-bank loader that record their calls.
local function build(opts)
  opts = opts or {}
  local rec = { packages = {}, rooms = {}, voices = {}, order = {} }
  local w = parts.parts({
    parts = { "overrides" },
    setup = function(G, host)
      local p = host.packages
      G[p.load] = function(args, ...)
        rec.packages[#rec.packages + 1] =
          { args = snapshot(args), raw = args, n = select("#", ...) }
        rec.order[#rec.order + 1] = "package"
        if rec.package_error then
          error(rec.package_error, 0)
        end
        return "loaded", ...
      end
      G[p.room_resources] = function(room, ...)
        rec.rooms[#rec.rooms + 1] = room
        rec.order[#rec.order + 1] = "room"
        return "room-done", select("#", ...)
      end
      G[p.voice_banks] = function(...)
        rec.voices[#rec.voices + 1] = { ... }
        return "banks", select("#", ...)
      end
      if opts.setup then
        opts.setup(G, host)
      end
    end,
  })
  w.rec = rec
  w.p = w.host.packages
  w.overrides = w.rom.data._package_override_names
  for k, v in pairs(opts.overrides or {}) do
    w.overrides[k] = v
  end
  return w
end

describe("package overrides: refused bindings", function()
  -- Installer, the binding's role, what its line calls it, what it must be, refused values.
  local installers = {
    {
      "install_package_overrides",
      "load",
      "D5: package-load binding",
      "a function",
      {
        { "missing", nil, "nil" },
        { "a table", {}, "table" },
        { "a text", "LoadPackages", "string" },
      },
    },
    {
      "install_biome_package_pull",
      "room_resources",
      "D5b: room-resource loader",
      "callable",
      { { "missing", nil, "nil" }, { "a plain table", {}, "table" } },
    },
    {
      "install_voice_bank_probe",
      "voice_banks",
      "D5c: voice-bank loader",
      "a function",
      { { "missing", nil, "nil" } },
    },
  }
  for _, row in ipairs(installers) do
    local installer, role, called, wanted, refused = table.unpack(row)
    for _, case in ipairs(refused) do
      it(
        installer .. " warns, returns false and leaves the binding when it is " .. case[1],
        function()
          local w = build()
          local name = w.p[role]
          w.G[name] = case[2]
          local from = #w.fake.lines + 1
          assert.is_false(w.L[installer]())
          assert.are.same({
            "[warn] "
              .. called
              .. " "
              .. name
              .. " is "
              .. case[3]
              .. ", not "
              .. wanted
              .. " -- wrapper not installed",
          }, w.fake.log_since(from))
          assert.are.equal(case[2], w.G[name])
        end
      )
    end
  end
end)

describe("package overrides: install", function()
  it(
    "installs once, logs the key count, and a second call returns true without a second wrapper",
    function()
      local w = build({ overrides = { BiomeA = { "BiomeA", "X" } } })
      local original = w.G[w.p.load]
      local from = #w.fake.lines + 1
      assert.is_true(w.L.install_package_overrides())
      local wrapper = w.G[w.p.load]
      assert.are_not.equal(original, wrapper)
      assert.is_true(w.L.install_package_overrides())
      assert.are.equal(wrapper, w.G[w.p.load])
      assert.are.same(
        { "[info] D5: package wrapper installed on " .. w.p.load .. " (1 override key(s))" },
        w.fake.log_since(from)
      )
      -- One wrapper: the binding sees the expanded request once, and nothing wraps the wrapper.
      w.G[w.p.load]({ [w.p.single] = "BiomeA" })
      assert.are.equal(1, #w.rec.packages)
      assert.are.same({ "BiomeA", "X" }, w.rec.packages[1].args[w.p.list])
    end
  )

  it("warns when no override is registered", function()
    local w = build()
    local from = #w.fake.lines + 1
    assert.is_true(w.L.install_package_overrides())
    assert.are.same({
      "[info] D5: package wrapper installed on " .. w.p.load .. " (0 override key(s))",
      "[warn] D5: no package overrides registered -- either no mod calls"
        .. " load_package_overrides_set, or it ran after this point",
    }, w.fake.log_since(from))
  end)

  it("does not install over a global that does not read back as the wrapper", function()
    local elsewhere = {}
    local w = build({
      setup = function(G, host)
        -- An index hook in the style of the mod-utility library: the binding lives behind the
        -- hook, and assignments go somewhere else.
        local store = { [host.packages.load] = G[host.packages.load] }
        G[host.packages.load] = nil
        setmetatable(G, {
          __index = store,
          __newindex = function(_, k, v)
            elsewhere[k] = v
          end,
        })
      end,
    })
    local from = #w.fake.lines + 1
    assert.is_false(w.L.install_package_overrides())
    assert.are.same({
      "[error] D5: package-load binding "
        .. w.p.load
        .. " did not read back as the wrapper -- wrapper not installed",
    }, w.fake.log_since(from))
    assert.are.equal("function", type(elsewhere[w.p.load]))
  end)
end)

describe("package overrides: the wrapper", function()
  local LISTS = {
    self_first = { BiomeA = { "BiomeA", "X", "Y" } },
    replacing = { BiomeA = { "X", "Y" } },
    overlapping = { BiomeA = { "BiomeA", "X", "Y" }, BiomeB = { "Y", "Z", "BiomeA" } },
    cycle = { BiomeA = { "BiomeB" }, BiomeB = { "BiomeA", "X" } },
  }
  local cases = {
    {
      "a list naming its key first loads all three in order",
      "self_first",
      { single = "BiomeA" },
      { "BiomeA", "X", "Y" },
    },
    { "a list without the key replaces it", "replacing", { list = { "BiomeA" } }, { "X", "Y" } },
    {
      "a key named twice loads each package once",
      "self_first",
      { list = { "BiomeA", "BiomeA" } },
      { "BiomeA", "X", "Y" },
    },
    {
      "overlapping lists load each package once",
      "overlapping",
      { list = { "BiomeA", "BiomeB" } },
      { "BiomeA", "X", "Y", "Z" },
    },
    {
      "plain names stay, in place, once",
      "self_first",
      { list = { "Plain", "BiomeA", "X" } },
      { "Plain", "BiomeA", "X", "Y" },
    },
    { "a cycle expands one level only", "cycle", { list = { "BiomeA" } }, { "BiomeB" } },
    {
      "a single-name field holding a list expands like a list",
      "self_first",
      { single = { "BiomeA", "Plain" } },
      { "BiomeA", "X", "Y", "Plain" },
    },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      local w = build({ overrides = LISTS[case[2]] })
      assert.is_true(w.L.install_package_overrides())
      local args = { Group = "BiomePackages", [w.p.missing_ok] = true }
      if case[3].single then
        args[w.p.single] = case[3].single
      end
      if case[3].list then
        args[w.p.list] = case[3].list
      end
      local before = snapshot(args)
      local results = { w.G[w.p.load](args, "extra", nil) }
      assert.are.same({ "loaded", "extra" }, results)
      assert.are.same(before, args)
      local call = w.rec.packages[1]
      assert.are_not.equal(args, call.raw)
      assert.are.equal(2, call.n)
      assert.are.same({
        Group = "BiomePackages",
        [w.p.missing_ok] = true,
        [w.p.list] = case[4],
      }, call.args)
    end)
  end

  it("passes through unchanged what it has nothing to do with", function()
    local w = build({ overrides = LISTS.self_first })
    assert.is_true(w.L.install_package_overrides())
    local from = #w.fake.lines + 1
    local args = {
      "text",
      { Group = "Only" },
      { [w.p.list] = { "Plain", "Other" } },
      { [w.p.single] = "Plain" },
    }
    for i, arg in ipairs(args) do
      assert.are.same({ "loaded", 1, nil, 3 }, { w.G[w.p.load](arg, 1, nil, 3) })
      assert.are.equal(arg, w.rec.packages[i].raw)
      assert.are.equal(3, w.rec.packages[i].n)
    end
    assert.are.same({}, w.fake.log_since(from))
  end)

  it("applies overrides registered after installation", function()
    local w = build()
    assert.is_true(w.L.install_package_overrides())
    w.overrides.Late = { "Late", "Extra" }
    w.G[w.p.load]({ [w.p.single] = "Late" })
    assert.are.same({ "Late", "Extra" }, w.rec.packages[1].args[w.p.list])
  end)
end)

describe("package overrides: log caps", function()
  -- What is logged, the build, the installer, the binding it wraps, the name asked for, how many
  -- calls, the line of call i, the closing line, and the record of the wrapped calls.
  local caps = {
    {
      "expansions",
      { overrides = { BiomeA = { "BiomeA", "X", "Y" } } },
      "install_package_overrides",
      "load",
      "BiomeA",
      30,
      function()
        return "[info] D5: package request { BiomeA } -> { BiomeA, X, Y }"
      end,
      "[info] D5: further expansions will not be logged",
      "packages",
    },
    {
      "voice bank loads",
      {},
      "install_voice_bank_probe",
      "voice_banks",
      "VO",
      26,
      function(i)
        return "[info] D5c: voice bank load #" .. i .. ": VO"
      end,
      "[info] D5c: further voice bank loads will not be logged",
      "voices",
    },
  }
  for _, cap in ipairs(caps) do
    local what, opts, installer, role, name, calls, line, closing, record = table.unpack(cap)
    it("logs the first 24 " .. what .. " and says so after the 24th", function()
      local w = build(opts)
      assert.is_true(w.L[installer]())
      local from = #w.fake.lines + 1
      for _ = 1, calls do
        w.G[w.p[role]]({ [w.p.single] = name })
      end
      local lines = w.fake.log_since(from)
      assert.are.equal(25, #lines)
      for i = 1, 24 do
        assert.are.equal(line(i), lines[i])
      end
      assert.are.equal(closing, lines[25])
      assert.are.equal(calls, #w.rec[record])
    end)
  end
end)

describe("override extras", function()
  local cases = {
    { "none without overrides", {}, {} },
    {
      "keys skipped, each name once",
      { A = { "A", "X", "Y" }, B = { "Y", "Z", "A" } },
      { "X", "Y", "Z" },
    },
    { "a list of keys only has none", { A = { "B" }, B = { "A" } }, {} },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      local w = build({ overrides = case[2] })
      assert.are.same(case[3], lists.sorted(w.L.override_extras()))
    end)
  end
end)

describe("biome package pull", function()
  local function modded(w, flag)
    w.G[w.host.globals.run_state] = { [w.prequel.modded_run_flag] = flag }
  end
  local function room(w, name)
    return { [w.host.fields.room_name] = name }
  end

  it("wraps a callable table left by the mod-utility library, once", function()
    local calls = {}
    local w = build({
      setup = function(G, host)
        G[host.packages.room_resources] = setmetatable({}, {
          __call = function(_, r)
            calls[#calls + 1] = r
            return "via-table"
          end,
        })
      end,
    })
    local from = #w.fake.lines + 1
    assert.is_true(w.L.install_biome_package_pull())
    local wrapper = w.G[w.p.room_resources]
    assert.are.equal("function", type(wrapper))
    assert.is_true(w.L.install_biome_package_pull())
    assert.are.equal(wrapper, w.G[w.p.room_resources])
    assert.are.same(
      { "[info] D5b: biome package pull installed on " .. w.p.room_resources },
      w.fake.log_since(from)
    )
    assert.are.equal("via-table", wrapper("R1"))
    assert.are.same({ "R1" }, calls)
  end)

  local outside = {
    { "without a run state", nil },
    { "when the modded-run flag is not set", false },
  }
  for _, case in ipairs(outside) do
    it("never calls the package-load binding " .. case[1], function()
      local w = build({ overrides = { BiomeA = { "BiomeA", "X" } } })
      if case[2] ~= nil then
        modded(w, case[2])
      end
      assert.is_true(w.L.install_biome_package_pull())
      local from = #w.fake.lines + 1
      local r = room(w, "R1")
      assert.are.same({ "room-done", 2 }, { w.G[w.p.room_resources](r, "a", "b") })
      assert.are.same({ r }, w.rec.rooms)
      assert.are.same({}, w.rec.packages)
      assert.are.same({}, w.fake.log_since(from))
    end)
  end

  it("pulls the extras after the wrapped loader in a modded run, logging the first pull", function()
    local w = build({ overrides = { BiomeA = { "BiomeA", "X" } } })
    modded(w, true)
    assert.is_true(w.L.install_package_overrides())
    assert.is_true(w.L.install_biome_package_pull())
    local from = #w.fake.lines + 1
    assert.are.same({ "room-done", 0 }, { w.G[w.p.room_resources](room(w, "R1")) })
    assert.are.same({ "room-done", 0 }, { w.G[w.p.room_resources](room(w, "R2")) })
    assert.are.same({ "room", "package", "room", "package" }, w.rec.order)
    for _, call in ipairs(w.rec.packages) do
      assert.are.same({ [w.p.list] = { "X" }, [w.p.missing_ok] = true }, call.args)
    end
    assert.are.same(
      { "[info] D5b: modded room R1 -- pulling override packages { X }" },
      w.fake.log_since(from)
    )
  end)

  it("does nothing when no override has extras", function()
    local w = build({ overrides = { BiomeA = { "BiomeB" }, BiomeB = { "BiomeA" } } })
    modded(w, true)
    assert.is_true(w.L.install_biome_package_pull())
    w.G[w.p.room_resources](room(w, "R1"))
    assert.are.same({}, w.rec.packages)
  end)

  it("logs a failing pull and still returns the loader's results", function()
    local w = build({ overrides = { BiomeA = { "X" } } })
    modded(w, true)
    w.rec.package_error = "no such package X"
    assert.is_true(w.L.install_biome_package_pull())
    local from = #w.fake.lines + 1
    assert.are.same({ "room-done", 0 }, { w.G[w.p.room_resources](room(w, "R1")) })
    assert.are.same({
      "[info] D5b: modded room R1 -- pulling override packages { X }",
      "[error] D5b: override package pull failed: no such package X",
    }, w.fake.log_since(from))
  end)
end)

describe("voice-bank probe", function()
  it("names the requested banks and passes every argument and result through", function()
    local w = build()
    assert.is_true(w.L.install_voice_bank_probe())
    local wrapper = w.G[w.p.voice_banks]
    assert.is_true(w.L.install_voice_bank_probe())
    assert.are.equal(wrapper, w.G[w.p.voice_banks])
    local from = #w.fake.lines + 1
    local args = {
      { [w.p.list] = { "VO_A", "VO_B" }, [w.p.single] = "ignored" },
      { [w.p.single] = "VO_C" },
      { Other = 1 },
      7,
    }
    for i, arg in ipairs(args) do
      assert.are.same({ "banks", 3 }, { wrapper(arg, nil, "x") })
      assert.are.equal(arg, w.rec.voices[i][1])
      assert.are.equal("x", w.rec.voices[i][3])
    end
    assert.are.same({
      "[info] D5c: voice bank load #1: VO_A, VO_B",
      "[info] D5c: voice bank load #2: VO_C",
      "[info] D5c: voice bank load #3: (no Name/Names)",
      "[info] D5c: voice bank load #4: number",
    }, w.fake.log_since(from))
  end)
end)
