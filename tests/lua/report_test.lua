local parts = require("tests.lua.support.loader_rig")
local support = require("tests.lua.support.loader_rig")

local function callable_table()
  return setmetatable({}, {
    __call = function()
      return true
    end,
  })
end

local function fn() end

-- A mod-utility library double whose path-wrap entry point is `wrap`.
local function modkit(wrap)
  return { Path = { Wrap = wrap }, Mod = { Register = callable_table() } }
end

-- opts: modkit (value of the library's global), raw (false: the global only behind an index hook).
local function build(opts)
  local w = parts.parts({ parts = { "report" } })
  w.rom.mods[support.guid("env")] = { auto_import = fn, import = fn }
  w.rom.mods[support.guid("modutil")] = { once_loaded = {} }
  w.G[w.host.globals.map_state_init] = fn
  if opts.hooked then
    setmetatable(w.G, {
      __index = function(_, k)
        if k == "ModKit" then
          return opts.modkit
        end
        return nil
      end,
    })
  else
    w.G.ModKit = opts.modkit
  end
  return w
end

local HEADER = "[info] --- Phase B chain report ---"
local FOOTER = "[info] ----------------------------"

local function report_lines(wrap_line, register_line, lib, path)
  return {
    HEADER,
    "[info]   env.auto_import      = function",
    "[info]   env.import           = function",
    "[info]   modutil entry        = table",
    "[info]   modutil.once_loaded  = table",
    "[info]   ModKit               = " .. (lib or "table"),
    "[info]   ModKit.Path          = " .. (path or "table"),
    "[info]   ModKit.Path.Wrap     = " .. wrap_line,
    "[info]   ModKit.Mod.Register  = " .. register_line,
    "[info]   SetupMapState        = function",
    FOOTER,
  }
end

describe("chain report", function()
  local cases = {
    {
      "a function entry point is callable",
      { modkit = modkit(fn) },
      true,
      report_lines("function callable=true", "table callable=true"),
    },
    {
      "a callable table left by the mod-utility library is callable",
      { modkit = modkit(callable_table()) },
      true,
      report_lines("table callable=true", "table callable=true"),
    },
    {
      "the library reached through an index hook on the host globals counts",
      { modkit = modkit(fn), hooked = true },
      true,
      report_lines("function callable=true", "table callable=true"),
    },
    {
      "a plain table entry point is not callable",
      { modkit = modkit({}) },
      false,
      report_lines("table callable=false", "table callable=true"),
    },
    {
      "a table whose metatable has no call is not callable",
      { modkit = modkit(setmetatable({}, {})) },
      false,
      report_lines("table callable=false", "table callable=true"),
    },
    {
      "a missing entry point is not callable",
      { modkit = modkit(nil) },
      false,
      report_lines("nil callable=false", "table callable=true"),
    },
    {
      "a missing library reports nothing usable",
      { modkit = nil },
      false,
      report_lines("nil callable=false", "nil callable=false", "nil", "nil"),
    },
  }
  for _, case in ipairs(cases) do
    it(case[1], function()
      local w = build(case[2])
      local from = #w.fake.lines + 1
      assert.are.equal(case[3], w.L.report())
      assert.are.same(case[4], w.fake.log_since(from))
    end)
  end

  it("reads a raising index hook as nothing", function()
    local lib = setmetatable({}, {
      __index = function()
        error("hook broke")
      end,
    })
    local w = build({ modkit = lib })
    local from = #w.fake.lines + 1
    assert.is_false(w.L.report())
    assert.are.same(
      report_lines("nil callable=false", "nil callable=false", "table", "nil"),
      w.fake.log_since(from)
    )
  end)

  it("reports missing registry entries as nil", function()
    local w = build({ modkit = modkit(fn) })
    w.rom.mods[support.guid("env")] = nil
    w.rom.mods[support.guid("modutil")] = nil
    local from = #w.fake.lines + 1
    assert.is_true(w.L.report())
    local lines = w.fake.log_since(from)
    assert.are.same({
      "[info]   env.auto_import      = nil",
      "[info]   env.import           = nil",
      "[info]   modutil entry        = nil",
      "[info]   modutil.once_loaded  = nil",
    }, { lines[2], lines[3], lines[4], lines[5] })
  end)
end)
