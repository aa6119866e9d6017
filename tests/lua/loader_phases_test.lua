local support = require("tests.lua.support.loader_rig")

local G = support.guid

-- Replaces loader steps by recorders that note their name in the fake rom's event list; `impl`
-- gives a step a body (a false value leaves the step missing).
-- Loader seams whose wrap_step records each step in `names` in the world's events as it runs,
-- then runs impl[name] in its place, or the real step; impl[name] == false removes the step.
-- `world()` returns the world the build made.
local function spying(world, names, impl)
  impl = impl or {}
  local watched = {}
  for _, name in ipairs(names or {}) do
    watched[name] = true
  end
  return {
    wrap_step = function(name, real)
      local body = impl[name]
      if names and not watched[name] then
        return real
      elseif body == false then
        return nil
      end
      return function(...)
        local events = world().rec.events
        events[#events + 1] = name
        if body then
          return body(...)
        end
        if real then
          return real(...)
        end
      end
    end,
  }
end

-- A loader over the base plugins whose steps in `names` (every step when nil) are watched as
-- `spying` says.
local function spied(names, impl, opts)
  local w
  opts = opts or {}
  opts.files = opts.files or support.base_files()
  opts.enabled = opts.enabled or ""
  opts.seams = spying(function()
    return w
  end, names, impl)
  w = support.build(opts)
  return w
end

describe("run_early", function()
  it("applies the set, buffers the registrar, loads, then fires the events", function()
    local w = spied({ "apply_enabled_set", "install_pre_script_shims", "load_all" })
    assert.is_true(w.L.run_early())
    assert.are.same({
      "apply_enabled_set",
      "install_pre_script_shims",
      "load_all",
      "all_mods_loaded",
      "pre:Main.lua",
    }, w.rec.events)
    local lines = w.fake.lines
    assert.are.equal("[info] mods: firing the pre-import event of Main.lua", lines[#lines])
    assert.is_true(w.fake.has_line("[info] plugins: 7 loaded, 0 failed, 0 not staged"))
  end)
end)

describe("run_late", function()
  local function late(impl)
    local w = spied(nil, impl)
    w.L.run_early()
    w.rec.events = {}
    return w
  end

  it("runs its steps in order and logs a missing step as failed", function()
    local w = late({
      install_voice_bank_probe = false,
      report = function()
        return true
      end,
    })
    local from = #w.fake.lines + 1
    assert.is_true(w.L.run_late())
    -- What the order must keep: shims flushed before the post-import events, installers after
    -- them (overrides are registered there), the bake after every installer, the settings
    -- flushed after the bake, the report last; each step once, the missing one not at all.
    local events, at = w.rec.events, {}
    for i, name in ipairs(events) do
      assert.is_nil(at[name], name .. " ran twice")
      at[name] = i
    end
    assert.are.same(
      { "flush_pre_script_shims", "post:Main.lua", "post:RoomLogic.lua" },
      { events[1], events[2], events[3] }
    )
    assert.is_nil(at.install_voice_bank_probe)
    -- Every late step the loader provides runs; a step dropped from the late half fails here.
    for _, name in ipairs({
      "selftest",
      "report_sjson_fidelity",
      "install_package_overrides",
      "install_biome_package_pull",
      "prebake_sjson",
    }) do
      assert.is_not_nil(at[name], name .. " did not run")
    end
    local installers = 0
    for name, i in pairs(at) do
      if name:find("^install_") then
        installers = installers + 1
        assert.is_true(i > at["post:RoomLogic.lua"] and i < at.prebake_sjson, name)
      end
    end
    assert.is_true(installers > 0)
    assert.is_true(at.selftest > at["post:RoomLogic.lua"])
    assert.are.equal(at.prebake_sjson + 1, at["config.flush"])
    assert.are.equal(#events, at.report)
    local lines = w.fake.log_since(from)
    assert.is_true(
      w.fake.has_line("[info] mods: firing the post-import events of Main.lua and RoomLogic.lua")
    )
    local errors = {}
    for _, line in ipairs(lines) do
      if line:find("^%[error%]") then
        errors[#errors + 1] = line
      end
    end
    assert.are.same({
      "[error] mods: step install_voice_bank_probe failed: the loader has no install_voice_bank_probe",
    }, errors)
  end)

  local results = {
    { "true", true, true },
    { "false", false, false },
    { "nil", nil, false },
  }
  for _, case in ipairs(results) do
    it("returns " .. tostring(case[3]) .. " when the report returns " .. case[1], function()
      local w = late({
        report = function()
          return case[2]
        end,
      })
      assert.are.equal(case[3], w.L.run_late())
    end)
  end

  it("returns false without a report step, after running the rest", function()
    local w = late({ report = false })
    assert.is_false(w.L.run_late())
    assert.are.equal("config.flush", w.rec.events[#w.rec.events])
    assert.is_true(w.fake.has_line("[error] mods: step report failed: the loader has no report"))
  end)

  it("logs a raising step with its traceback and still bakes, flushes and reports", function()
    local w = late({
      selftest = function()
        error("selftest broke", 0)
      end,
      report = function()
        return true
      end,
    })
    local from = #w.fake.lines + 1
    assert.is_true(w.L.run_late())
    local events = w.rec.events
    assert.are.same(
      { "prebake_sjson", "config.flush", "report" },
      { events[#events - 2], events[#events - 1], events[#events] }
    )
    local lines = w.fake.log_since(from)
    local at
    for i, line in ipairs(lines) do
      if line == "[error] mods: step selftest failed: selftest broke" then
        at = i
      end
    end
    assert.is_not_nil(at)
    assert.matches("^%[error%]   | stack traceback:", lines[at + 1])
  end)

  it("logs a failing configuration flush and still reports", function()
    local w = late({
      report = function()
        return true
      end,
    })
    w.rom.config.flush = function()
      error("disk full", 0)
    end
    assert.is_true(w.L.run_late())
    assert.is_true(w.fake.has_line("[error] mods: config flush failed: disk full"))
  end)

  it("run does both halves and returns the late result", function()
    local w = spied({ "report" }, {
      report = function()
        return true
      end,
    })
    assert.is_true(w.L.run())
    assert.are.same({ "all_mods_loaded", "pre:Main.lua" }, { w.rec.events[1], w.rec.events[2] })
    assert.are.equal("report", w.rec.events[#w.rec.events])
  end)
end)

describe("the buffered any-load registrar", function()
  local registering = table.concat({
    "first_back = OnAnyLoad({ 'first' })",
    "OnAnyLoad({ 'second' })",
  }, "\n")

  local function build(setup)
    local files = support.base_files(nil, { import_events = registering })
    return spied({ "report" }, {
      report = function()
        return true
      end,
    }, { files = files, setup = setup })
  end

  local function registrar(got, fail_on)
    return function(arg)
      got[#got + 1] = arg[1]
      if arg[1] == fail_on then
        error("host registrar refused " .. arg[1])
      end
    end
  end

  it("replays queued registrations in order to the host's registrar", function()
    local w = build()
    w.L.run_early()
    assert.is_true(w.fake.has_line("[info] mods: OnAnyLoad is buffered until the host defines it"))
    local entry = w.rom.mods[G("import_events")]
    assert.are.same({ "first" }, entry.first_back)
    local got = {}
    w.G.OnAnyLoad = registrar(got, "first")
    local real = w.G.OnAnyLoad
    w.L.run_late()
    assert.are.same({ "first", "second" }, got)
    assert.are.equal(real, w.G.OnAnyLoad)
    assert.is_true(w.fake.has_line("[info] mods: replayed 2 queued OnAnyLoad registration(s)"))
  end)

  it("removes the placeholder when the host never defines a registrar", function()
    local w = build()
    w.L.run_early()
    assert.are.equal("function", type(w.G.OnAnyLoad))
    w.L.run_late()
    assert.is_nil(w.G.OnAnyLoad)
    assert.is_true(
      w.fake.has_line(
        "[info] mods: the host never defined OnAnyLoad -- placeholder removed, 2 queued"
          .. " registration(s) dropped"
      )
    )
  end)

  it("installs nothing when the host defined its registrar first", function()
    local got = {}
    local w = build(function(g)
      g.OnAnyLoad = registrar(got)
    end)
    local real = w.G.OnAnyLoad
    w.L.run()
    assert.are.same({ "first", "second" }, got)
    assert.are.equal(real, w.G.OnAnyLoad)
    assert.is_nil(w.fake.find_line("OnAnyLoad"))
  end)

  it("lets the import-event plugin load with the placeholder in place", function()
    local w = build()
    w.L.run_early()
    assert.is_true(w.fake.has_line("[info] plugins: 7 loaded, 0 failed, 0 not staged"))
  end)
end)
