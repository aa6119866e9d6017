-- The whole plugin API module: argument check, build order, context, shape, and what building it
-- may touch. Tests marked "[real parts]" need every part under mods/runtime/rom/ and stay
-- pending until they all exist; the others run the module over fixture parts.
local fake_native = require("tests.lua.support.fake_native")
local lists = require("tests.lua.support.lists")
local rom_rig = require("tests.lua.support.rom_rig")
local sandbox = require("tests.lua.support.sandbox")

local PARTS = { "log_paths", "files", "events", "toml", "config", "data", "audio" }
local DIR = "/data/q2/mods"

local function all_parts_present()
  for _, part in ipairs(PARTS) do
    if not fake_native.read_repo("mods/runtime/rom/" .. part .. ".lua") then
      return false
    end
  end
  return true
end

local real_it = all_parts_present() and it or pending

local function part_path(part)
  return DIR .. "/runtime/rom/" .. part .. ".lua"
end

-- A fixture part records its name in the globals' fixture_record, when the test set one, and
-- returns `members` (a Lua table constructor); the logging fixture also returns the context it
-- was given, as _ctx.
local function fixture(part, members)
  return "local ctx = ...\n"
    .. "local record = rawget(_ENV, 'fixture_record')\n"
    .. "if record then record[#record + 1] = '"
    .. part
    .. "' end\n"
    .. "return "
    .. (members or "{}")
    .. "\n"
end

local FIXTURE_LOG = [[(function()
  local function level(prefix)
    return function(text) ctx.native.log(prefix .. tostring(text)) end
  end
  return { _ctx = ctx, log = { info = level("[info] "), warning = level("[warn] "),
    error = level("[error] "), debug = function() end } }
end)()]]
local FIXTURE_FILES = "{ iolib = { fixture = 'io' }, oslib = { fixture = 'os' } }"

-- Fixture files for every part except those named in `real`.
local function fixtures(real)
  local keep = {}
  for _, part in ipairs(real or {}) do
    keep[part] = true
  end
  local files = {}
  for _, part in ipairs(PARTS) do
    if not keep[part] then
      local extra = (part == "log_paths" and FIXTURE_LOG) or (part == "files" and FIXTURE_FILES)
      files[part_path(part)] = fixture(part, extra or nil)
    end
  end
  return files
end

local function new_fake(files)
  return fake_native.state({ dir = DIR, files = files })
end

local build = rom_rig.rom

-- Records every primitive call that names a path.
local function record_access(fake)
  local seen = {}
  local names = { "readfile", "exists", "listdir", "writefile", "mkdir", "remove", "redirect_add" }
  for _, name in ipairs(names) do
    local inner = fake.native[name]
    fake.native[name] = function(path, ...)
      seen[#seen + 1] = { op = name, path = path }
      return inner(path, ...)
    end
  end
  return seen
end

-- Accesses other than reading the runtime's own files and the `allowed` paths.
local function unexpected(seen, allowed)
  local ok = {}
  for _, p in ipairs(allowed) do
    ok[p:lower()] = true
  end
  local out = {}
  for _, s in ipairs(seen) do
    local reading = s.op == "readfile" or s.op == "exists"
    local runtime = type(s.path) == "string" and s.path:sub(1, #DIR + 9) == DIR .. "/runtime/"
    local listed = type(s.path) == "string" and ok[s.path:lower()]
    if not (reading and (runtime or listed)) then
      out[#out + 1] = s.op .. " " .. tostring(s.path)
    end
  end
  return out
end

describe("runtime/rom argument check", function()
  local bad = {
    { label = "nothing", value = nil },
    { label = "a text", value = "Q2Mods" },
    { label = "a table without log", value = { dir = DIR, readfile = function() end } },
  }
  for _, case in ipairs(bad) do
    it("raises for " .. case.label, function()
      local G = sandbox.globals()
      local chunk = sandbox.load_mods_file("runtime/rom.lua", G)
      local ok, err = pcall(chunk, case.value)
      assert.is_false(ok)
      assert.are.equal("rom: expected the Q2Mods table", err)
    end)
  end
end)

describe("runtime/rom over fixture parts", function()
  it("runs the parts in order with one shared context and returns its rom", function()
    local fake, G = new_fake(fixtures())
    G.fixture_record = {}
    local rom = build(fake, G)
    assert.are.same(PARTS, G.fixture_record)
    local ctx = rom._ctx
    assert.are.equal(rom, ctx.rom)
    assert.are.equal(fake.native, ctx.native)
    assert.are.equal(G, ctx.G)
    assert.are.same(rom_rig.parts(fake, {}).host, ctx.host)
    assert.are.same(rom_rig.parts(fake, {}).prequel, ctx.prequel)
    for _, fn in ipairs({ "compile", "run", "data" }) do
      assert.are.equal("function", type(ctx.modload[fn]), fn)
    end
  end)

  it("publishes the events members over the earlier parts' helpers", function()
    local fake, G = new_fake(fixtures({ "events" }))
    local rom = build(fake, G)
    local ctx = rom._ctx
    assert.are.equal(G, rom.game)
    assert.are.equal(ctx.iolib, rom._env_extras.io)
    assert.are.equal(ctx.oslib, rom._env_extras.os)
    for _, name in ipairs({ "_fire_import", "_fire_all_mods_loaded" }) do
      assert.are.equal("function", type(rom[name]), name)
    end
    for _, name in ipairs({ "pre", "post" }) do
      assert.are.equal("function", type(rom.on_import[name]), name)
    end
    assert.are.equal("function", type(rom.mods.on_all_mods_loaded))
    assert.are.equal("function", type(rom._env_extras.require))
    assert.are.same({}, fake.lines)
  end)

  it("creates no globals and reads only runtime files for its own use", function()
    local fake, G = new_fake(fixtures({ "events" }))
    local before = lists.keys(G)
    local seen = record_access(fake)
    build(fake, G)
    assert.are.same(before, lists.keys(G))
    assert.are.same({}, unexpected(seen, {}))
  end)

  local broken = {
    { label = "a missing part", text = nil, pattern = "cannot read runtime/rom/toml.lua" },
    { label = "a raising part", text = "error('toml broke', 0)", pattern = "toml broke" },
  }
  for _, case in ipairs(broken) do
    it("raises on " .. case.label, function()
      local files = fixtures()
      files[part_path("toml")] = case.text
      local fake, G = new_fake(files)
      if case.text == nil then
        fake.hidden[part_path("toml")] = true
      end
      local ok, err = pcall(build, fake, G)
      assert.is_false(ok)
      assert.is_truthy(tostring(err):find(case.pattern, 1, true), err)
    end)
  end

  it("raises without the module loader", function()
    local fake, G = new_fake(fixtures())
    local ok, err = pcall(sandbox.load_mods_file("runtime/rom.lua", G), fake.native)
    assert.is_false(ok)
    assert.are.equal("rom: expected the module loader", err)
  end)
end)

describe("runtime/rom with the real parts", function()
  local LEDGER = "/data/q2/quorvale1/.placed-in-mods"
  local MARKERS = { DIR .. "/write-guard.on", DIR .. "/log-debug.on" }

  real_it("[real parts] has every member of the plugin API shape", function()
    local fake, G = new_fake()
    local rom = build(fake, G)
    local shape = {
      log = { "info", "warning", "error", "debug" },
      path = {
        "normalize",
        "combine",
        "get_parent",
        "get_file_name",
        "exists",
        "create_directory",
        "copy_file",
      },
      paths = { "Ship", "plugins", "plugins_data", "config", "Content" },
      toml = {},
      config = {},
      on_import = { "pre", "post" },
      mods = { "on_all_mods_loaded" },
      gui = { "_always_draw", "add_always_draw_imgui" },
      tethers = { "_tethers", "add", "remove", "remove_all", "clear_all" },
      inputs = { "enable_vanilla_debug_keybinds" },
      audio = {},
      data = {},
      _env_extras = { "io", "os", "require" },
    }
    for member, fields in pairs(shape) do
      assert.are.equal("table", type(rom[member]), member)
      for _, field in ipairs(fields) do
        assert.is_not_nil(rom[member][field], member .. "." .. field)
      end
    end
    assert.are.equal(G, rom.game)
    assert.are.equal("function", type(rom._fire_import))
    assert.are.equal("function", type(rom._fire_all_mods_loaded))
  end)

  real_it("[real parts] logs the debug line, then the ledger guard's count line", function()
    local files = { [DIR .. "/log-debug.on"] = "" }
    local fake, G = new_fake(files)
    build(fake, G)
    assert.are.equal("[info] log: [debug] level enabled by the log-debug.on marker", fake.lines[1])
    assert.is_truthy(
      fake.lines[2]:find(
        "^%[info%] quorvale1 guard: 0 placed Quorvale I file%(s%) protected, store "
      )
    )
  end)

  real_it("[real parts] reads only the ledger and the two marker files", function()
    local fake, G = new_fake()
    local seen = record_access(fake)
    build(fake, G)
    local allowed = { LEDGER, MARKERS[1], MARKERS[2] }
    assert.are.same({}, unexpected(seen, allowed))
  end)

  real_it("[real parts] creates no globals", function()
    local fake, G = new_fake()
    local before = lists.keys(G)
    local rom = build(fake, G)
    assert.are.same(before, lists.keys(G))
    for _, name in ipairs({ "io", "os", "require", "rom" }) do
      assert.is_nil(rawget(G, name), name)
    end
    assert.is_table(rom._env_extras.io)
    assert.is_table(rom._env_extras.os)
  end)

  real_it(
    "[real parts] seeds the host data through the real log, once over two post firings",
    function()
      local fake, G = new_fake()
      local rom = build(fake, G)
      local compat = rom_rig.parts(fake, {}).host.compat
      local mark = #fake.lines + 1
      rom._fire_import("post", "Main.lua")
      local names = table.concat(compat.destination_tables, ", ")
      assert.are.same({
        "[info] compat: seeded 23 absent destination table(s): " .. names,
        "[warn] compat: guest-data fixup skipped",
      }, fake.log_since(mark))
      local tables = {}
      for _, name in ipairs(compat.destination_tables) do
        tables[name] = rawget(G, name)
      end
      rom._fire_import("post", "Room.lua")
      for name, t in pairs(tables) do
        assert.are.equal(t, rawget(G, name), name)
      end
      assert.are.equal(require("lpeg"), rom._env_extras.require("lpeg"))
    end
  )
end)
