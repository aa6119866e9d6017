-- The ledger guard and the write guard at the three doors: open in a write mode, os.remove and
-- path.copy_file.
local fake_native = require("tests.lua.support.fake_native")
local rom_rig = require("tests.lua.support.rom_rig")

local ROOT = "/storage/emulated/0/q2/mods"
local STORE = "/storage/emulated/0/q2/quorvale1/"
local LEDGER = STORE .. ".placed-in-mods"
local SRC = "/src/file.bin"

local STAGED_TAIL = ". Staged trees are pushed from a PC and cannot be regenerated on device; mods are expected"
  .. " to write under plugins_data/ instead."
local REFUSED_STAGED = "refused: staged source trees are read-only to mods"
local REFUSED_PLACED = "refused: a launcher-placed Quorvale I file (only copy on the device)"
local REFUSED_STORE = "refused: the Quorvale I store is read-only to mods"

local function observed_line(p)
  return "[warning] write guard: observed a write into a staged source tree -- "
    .. p
    .. STAGED_TAIL
    .. " (write-guard.on refuses instead of logging.)"
end

local function refused_line(p)
  return "[warning] write guard: REFUSED a write into a staged source tree -- " .. p .. STAGED_TAIL
end

-- opts: fake_native options plus `enforce`, `ledger` (text).
local function build(opts)
  opts = opts or {}
  opts.dir = opts.dir or ROOT
  opts.files = opts.files or {}
  opts.files[SRC] = opts.files[SRC] or "SRC"
  if opts.enforce then
    opts.files[opts.dir .. "/write-guard.on"] = ""
  end
  if opts.ledger then
    opts.files[LEDGER] = opts.ledger
  end
  local fake, G = fake_native.state(opts)
  local ctx = rom_rig.parts(fake, { "log_paths", "files" }, G)
  return fake, ctx
end

-- Each door writes or removes `p`; `shown` is the path as the door logs and reports it.
local DOORS = {
  {
    name = "open",
    run = function(ctx, p)
      local f, err = ctx.iolib.open(p, "w")
      if not f then
        return f, err
      end
      f:write("new")
      return f:close()
    end,
    shown = function(p)
      return (p:gsub("\\", "/"))
    end,
  },
  {
    name = "os.remove",
    run = function(ctx, p)
      return ctx.oslib.remove(p)
    end,
    shown = function(p)
      return (p:gsub("\\", "/"))
    end,
  },
  {
    name = "copy_file",
    run = function(ctx, p)
      return ctx.rom.path.copy_file(SRC, p)
    end,
    shown = function(p, ctx)
      return ctx.rom.path.normalize(p)
    end,
  },
}

local function changes(fake)
  return (fake.calls.writefile or 0) + (fake.calls.remove or 0)
end

describe("the write guard", function()
  -- Every spelling the file system resolves into a staged tree (or the entry script).
  local staged = {
    ROOT .. "/plugins/x/main.lua",
    ROOT .. "/plugins_data/../plugins/x/main.lua",
    ROOT .. "//plugins/x",
    ROOT .. "/Plugins/x",
    ROOT .. "\\plugins\\x",
    ROOT .. "/./plugins/./x",
    ROOT .. "/plugins_data/a/b/../../../plugins/x",
    "/sdcard/q2/mods/plugins/x",
    "/storage/self/primary/q2/mods/plugins/x",
    "/SDCard/Q2/Mods/PLUGINS/x",
    "/sdcard/../0/q2/mods/plugins/x",
    "/../storage/emulated/0/q2/mods/plugins/x",
    "/sdcard//q2\\mods/./plugins_data/../RUNTIME/x",
    ROOT .. "/plugins",
    ROOT .. "/plugins/",
    ROOT .. "/quorvale1/Content/a.pck",
    ROOT .. "/runtime/rom.lua",
    ROOT .. "/bootstrap.lua",
    ROOT .. "/Bootstrap.LUA",
    ROOT .. "/config/../bootstrap.lua",
    "/content/Game/x.sjson",
    "/Content//Game\\x.sjson",
  }
  for _, door in ipairs(DOORS) do
    for _, p in ipairs(staged) do
      it(("refuses %s of %q when enforcing"):format(door.name, p), function()
        local fake, ctx = build({ enforce = true })
        local before, from = changes(fake), #fake.lines + 1
        local shown = door.shown(p, ctx)
        local ok, err = door.run(ctx, p)
        if door.name == "copy_file" then
          assert.is_false(ok)
          assert.are.equal(REFUSED_STAGED, err)
        else
          assert.is_nil(ok)
          assert.are.equal(shown .. ": " .. REFUSED_STAGED, err)
        end
        assert.are.equal(before, changes(fake))
        assert.are.same({ refused_line(shown) }, fake.log_since(from))
      end)
    end
  end

  local allowed = {
    ROOT .. "/plugins_data/x/state.txt",
    ROOT .. "/plugins_data/plugins/x",
    ROOT .. "/config/Orrin-Yorvath.cfg",
    ROOT .. "/write-guard.on",
    ROOT .. "/pluginsx/y",
    ROOT .. "/bootstrap.lua.bak",
    "/elsewhere/plugins/x",
    "/sdcard/q2/modsx/plugins/x",
    "/contentx/Game/x",
  }
  for _, door in ipairs(DOORS) do
    for _, p in ipairs(allowed) do
      it(("lets %s of %q through silently when enforcing"):format(door.name, p), function()
        local fake, ctx = build({ enforce = true, files = { [p] = "old" } })
        local before, from = changes(fake), #fake.lines + 1
        local ok = door.run(ctx, p)
        assert.is_truthy(ok)
        assert.are.equal(before + 1, changes(fake))
        assert.are.same({}, fake.log_since(from))
      end)
    end
  end

  for _, door in ipairs(DOORS) do
    it(
      ("observes %s into plugins/ when not enforcing, logging once per path"):format(door.name),
      function()
        local p = ROOT .. "/Plugins\\x/main.lua"
        local fake, ctx = build()
        local shown = door.shown(p, ctx)
        fake.files[shown] = "old"
        local from = #fake.lines + 1
        assert.is_truthy(door.run(ctx, p))
        fake.files[shown] = "old"
        assert.is_truthy(door.run(ctx, p))
        assert.are.same({ observed_line(shown) }, fake.log_since(from))
        if door.name == "os.remove" then
          assert.is_nil(fake.files[shown])
        elseif door.name == "open" then
          assert.are.equal("new", fake.files[shown])
        else
          assert.are.equal("SRC", fake.files[shown])
        end
      end
    )
  end

  it("logs each distinct spelling of a refused path once", function()
    local fake, ctx = build({ enforce = true })
    local from = #fake.lines + 1
    for _ = 1, 3 do
      ctx.iolib.open(ROOT .. "/plugins/a", "w")
      ctx.oslib.remove(ROOT .. "/plugins/a")
    end
    ctx.iolib.open(ROOT .. "/Plugins/a", "a")
    assert.are.same(
      { refused_line(ROOT .. "/plugins/a"), refused_line(ROOT .. "/Plugins/a") },
      fake.log_since(from)
    )
  end)

  it("answers write_denied with the reason only when enforcing", function()
    local _, on = build({ enforce = true })
    assert.are.equal(REFUSED_STAGED, on.guard.write_denied(ROOT .. "/runtime/x"))
    assert.is_nil(on.guard.write_denied(ROOT .. "/plugins_data/x"))
    assert.is_nil(on.guard.write_denied(nil))
    local _, off = build()
    assert.is_nil(off.guard.write_denied(ROOT .. "/runtime/x"))
  end)

  it("never guards a content root that is unset", function()
    for _, opts in ipairs({ { content = "" }, { without = { "content" } } }) do
      opts.enforce = true
      local _, ctx = build(opts)
      assert.is_nil(ctx.guard.write_denied("/content/Game/x"))
      assert.is_nil(ctx.guard.write_denied("/Game/x"))
    end
  end)

  it("leaves reads alone", function()
    local p = ROOT .. "/plugins/x/main.lua"
    local fake, ctx = build({ enforce = true, files = { [p] = "code" } })
    local from = #fake.lines + 1
    assert.are.equal("code", ctx.iolib.open(p):read("a"))
    assert.are.equal("code", ctx.iolib.open(p, "r+"):read("a"))
    assert.are.same({}, fake.log_since(from))
  end)
end)

describe("the ledger guard", function()
  local PLACED_A = ROOT .. "/plugins_data/Orrin-Yorvath/Content/A.pck"
  local PLACED_B = "/sdcard/Q2/mods/plugins_data/Orrin-Yorvath/Audio/B.bank"
  local PLACED_C = ROOT .. "/plugins/Orrin-Yorvath/placed.lua"
  local LEDGER_TEXT = STORE
    .. "a.pck\t"
    .. PLACED_A
    .. "\r\n"
    .. "a line without a tab\n"
    .. "\n"
    .. STORE
    .. "b.bank\t"
    .. PLACED_B
    .. "\r"
    .. STORE
    .. "c.lua\t"
    .. PLACED_C

  -- The placed file A, asked for in another spelling that names the same file on the device.
  local ALIAS_A = "/sdcard/Q2/mods/plugins_data/orrin-yorvath/content/a.PCK"

  local function placed_build(opts)
    opts = opts or {}
    opts.ledger = LEDGER_TEXT
    opts.files = opts.files or {}
    opts.files[PLACED_A] = "A"
    opts.files[ALIAS_A] = "A"
    return build(opts)
  end

  it("counts the ledger's lines that hold a tab", function()
    local fake = placed_build()
    assert.are.equal(
      "[info] quorvale1 guard: 3 placed Quorvale I file(s) protected, store " .. STORE,
      fake.lines[#fake.lines]
    )
  end)

  it("reports no store when the mods root has no parent", function()
    local fake, ctx = build({ dir = "/mods", enforce = true })
    assert.are.same(
      { "[info] quorvale1 guard: 0 placed Quorvale I file(s) protected, store nil" },
      fake.lines
    )
    assert.is_nil(ctx.guard.ledger("/quorvale1/x", "overwrite"))
  end)

  it("counts nothing when the ledger cannot be read", function()
    local fake = build()
    assert.are.equal(
      "[info] quorvale1 guard: 0 placed Quorvale I file(s) protected, store " .. STORE,
      fake.lines[#fake.lines]
    )
  end)

  local doors_on_placed = {
    { DOORS[1], "overwrite" },
    { DOORS[2], "remove" },
    { DOORS[3], "copy over" },
  }
  for _, case in ipairs(doors_on_placed) do
    local door, operation = case[1], case[2]
    it(("protects a placed file from %s under another spelling"):format(door.name), function()
      local fake, ctx = placed_build()
      local before, from = changes(fake), #fake.lines + 1
      local ok, err = door.run(ctx, ALIAS_A)
      if door.name == "copy_file" then
        assert.is_true(ok)
        assert.is_nil(err)
      else
        assert.is_nil(ok)
        assert.are.equal(ALIAS_A .. ": " .. REFUSED_PLACED, err)
      end
      assert.are.equal(before, changes(fake))
      assert.are.equal("A", fake.files[ALIAS_A])
      assert.are.same(
        { "[warning] quorvale1 guard: " .. operation .. " " .. ALIAS_A .. " " .. REFUSED_PLACED },
        fake.log_since(from)
      )
    end)
  end

  it("logs each protected file once, whatever the spelling and the retries", function()
    local fake, ctx = placed_build()
    local from = #fake.lines + 1
    for _ = 1, 3 do
      assert.is_nil(ctx.iolib.open(PLACED_A, "w"))
      assert.is_nil(ctx.oslib.remove(ALIAS_A))
      assert.is_true(ctx.rom.path.copy_file(SRC, PLACED_A))
    end
    assert.are.same(
      { "[warning] quorvale1 guard: overwrite " .. PLACED_A .. " " .. REFUSED_PLACED },
      fake.log_since(from)
    )
  end)

  it("lets a copy put back a placed file that has gone", function()
    local fake, ctx = placed_build()
    local missing = "/storage/emulated/0/q2/mods/plugins_data/Orrin-Yorvath/Audio/B.bank"
    local from = #fake.lines + 1
    assert.is_true(ctx.rom.path.copy_file(SRC, missing))
    assert.are.equal("SRC", fake.files[missing])
    local f = assert(ctx.iolib.open(PLACED_B, "w"))
    f:write("b")
    assert.is_truthy(f:close())
    assert.are.equal("b", fake.files[PLACED_B])
    assert.are.same({}, fake.log_since(from))
  end)

  it("protects every placed file when the exists primitive is absent", function()
    local fake, ctx = placed_build({ without = { "exists" } })
    local gone = ROOT .. "/plugins_data/Orrin-Yorvath/Audio/b.bank"
    local ok, err = ctx.iolib.open(gone, "w")
    assert.is_nil(ok)
    assert.are.equal(gone .. ": " .. REFUSED_PLACED, err)
    assert.is_nil(fake.files[gone])
  end)

  local in_store = {
    STORE .. "a.pck",
    "/sdcard/Q2/Quorvale1/Sub/x.bin",
    "/storage/self/primary/q2/quorvale1/.placed-in-mods",
    ROOT .. "/../quorvale1/x",
    ROOT .. "/plugins_data/../../QUORVALE1/x",
    "/storage/emulated/0/q2/quorvale1",
  }
  for _, door in ipairs(DOORS) do
    for _, p in ipairs(in_store) do
      it(("keeps %s out of the store for %q"):format(door.name, p), function()
        local fake, ctx = placed_build()
        local before = changes(fake)
        local ok, err = door.run(ctx, p)
        if door.name == "copy_file" then
          assert.is_true(ok)
        else
          assert.is_nil(ok)
          assert.are.equal(door.shown(p) .. ": " .. REFUSED_STORE, err)
        end
        assert.are.equal(before, changes(fake))
        assert.is_truthy(
          fake.find_line("^%[warning%] quorvale1 guard: .* " .. REFUSED_STORE:gsub("%p", "%%%0"))
        )
      end)
    end
  end

  it("asks before the write guard, so a placed file in a staged tree counts as copied", function()
    local fake, ctx = placed_build({ enforce = true, files = { [PLACED_C] = "C" } })
    local from = #fake.lines + 1
    local _, err = ctx.iolib.open(PLACED_C, "w")
    assert.are.equal(PLACED_C .. ": " .. REFUSED_PLACED, err)
    assert.is_true(ctx.rom.path.copy_file(SRC, PLACED_C))
    assert.are.equal("C", fake.files[PLACED_C])
    assert.are.same(
      { "[warning] quorvale1 guard: overwrite " .. PLACED_C .. " " .. REFUSED_PLACED },
      fake.log_since(from)
    )
    -- Once gone, the write guard judges it.
    fake.files[PLACED_C] = nil
    local ok, reason = ctx.rom.path.copy_file(SRC, PLACED_C)
    assert.is_false(ok)
    assert.are.equal(REFUSED_STAGED, reason)
  end)

  it("leaves nil unprotected", function()
    local _, ctx = placed_build()
    assert.is_nil(ctx.guard.ledger(nil, "remove"))
  end)
end)
