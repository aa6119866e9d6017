-- Drives mods/bootstrap.lua and its parts over a fake native table and host-like globals. The
-- runtime modules it loads are fixtures that hand back tables from `rig.test`, so every test
-- shapes the rom, loader, companion and harness it needs without touching mods/. The fixtures
-- find `rig.test` in a host global of the rig's own: the native table itself carries no member
-- of the rig, as the runtime promises of it.
local fake_native = require("tests.lua.support.fake_native")
local lists = require("tests.lua.support.lists")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.ROOM_SOURCE = "@Scripts/RoomLogic.lua"

-- The host global the fixtures read their tables from.
M.TABLES = "BootRigTables"

M.FIXTURES = {
  rom = "return " .. M.TABLES .. ".rom or { game = _G }\n",
  loader = "return " .. M.TABLES .. ".loader\n",
  dual_screen = "return function(_, pristine)\n"
    .. "  "
    .. M.TABLES
    .. ".pristine = pristine\n"
    .. "  return "
    .. M.TABLES
    .. ".companion\n"
    .. "end\n",
  mapsweep = "return " .. M.TABLES .. ".mapsweep\n",
}

-- Runs fn(...) in a fresh coroutine, so debug hooks set inside die with it; re-raises errors.
function M.in_thread(fn, ...)
  local co = coroutine.create(fn)
  local res = table.pack(coroutine.resume(co, ...))
  if not res[1] then
    error(res[2], 0)
  end
  return table.unpack(res, 2, res.n)
end

-- Places the runtime module fixtures: modules[name] is false (absent) or fixture text; missing
-- names get M.FIXTURES.
local function place_modules(fake, modules)
  for name, default in pairs(M.FIXTURES) do
    local text = modules[name]
    if text == nil then
      text = default
    end
    fake.put(fake.native.dir .. "/runtime/" .. name .. ".lua", text or nil)
  end
end

-- The tables the fixtures hand back, counting what the entry does with them.
local function test_tables(native)
  local test = { panel_ticks = 0, companion_ticks = 0 }
  test.loader = {
    run_early = function()
      native.log("fixture loader: run_early")
    end,
    run_late = function()
      native.log("fixture loader: run_late")
      return true
    end,
    install_panel_watcher = function()
      return function()
        test.panel_ticks = test.panel_ticks + 1
      end
    end,
  }
  test.companion = {
    tick = function()
      test.companion_ticks = test.companion_ticks + 1
    end,
  }
  test.mapsweep = {
    install = function()
      native.log("fixture mapsweep: install")
    end,
  }
  return test
end

-- rig.entry, rig.script, rig.since, rig.runtime, rig.context and rig.part over the rig's globals.
local function drivers(rig)
  local G, native = rig.G, rig.native

  -- Runs the entry in the given phase (default "early").
  function rig.entry(phase)
    native.phase = phase or "early"
    return M.in_thread(sandbox.load_mods_file("bootstrap.lua", G))
  end

  -- Runs `text` as a host script's main chunk in the host globals, on a thread of its own.
  -- script_opts.source names the chunk; .before and .after run on that thread around it, and
  -- the chunk's results are passed to .after, whose results are returned.
  function rig.script(text, script_opts)
    local so = script_opts or {}
    local chunk = assert(load(text, so.source or M.ROOM_SOURCE, "t", G))
    return M.in_thread(function()
      if so.before then
        so.before()
      end
      if so.after then
        return so.after(chunk())
      end
      return chunk()
    end)
  end

  -- Lines logged from index `from` on.
  rig.since = rig.fake.log_since

  -- The runtime's registry of this state, where the entry keeps what its runs share.
  function rig.runtime()
    local modload = sandbox.modload(G)
    local key = modload.data(native, "runtime/layout.lua").runtime_registry
    return modload.run(native, "runtime/boot/registry.lua", G, G, native, key)
  end

  -- The context the entry hands its parts, for testing one part alone.
  function rig.context()
    local modload = sandbox.modload(G)
    local ctx = modload.context(native, G, {
      log = function(line)
        native.log(line)
      end,
      runtime = rig.runtime(),
    })
    modload.part(native, "runtime/boot/stage.lua", G, ctx, ctx)
    return ctx
  end

  -- Loads a part of the entry with `ctx` and returns what it returns.
  function rig.part(name, ctx)
    return sandbox.load_mods_file("runtime/boot/" .. name .. ".lua", G)(ctx or rig.context())
  end
end

-- opts.modules: name -> false (absent) or fixture text (see place_modules).
-- opts.native: options for fake_native.new.
function M.new(opts)
  opts = opts or {}
  local fake, G = fake_native.state(opts.native)
  local native = fake.native
  place_modules(fake, opts.modules or {})
  local test = test_tables(native)
  G[M.TABLES] = test
  local rig = { fake = fake, native = native, lines = fake.lines, test = test, G = G }
  drivers(rig)
  return rig
end

-- Lines of `lines` that begin with `prefix`.
M.starting = lists.starting

return M
