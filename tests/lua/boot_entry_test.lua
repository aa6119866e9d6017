local boot_rig = require("tests.lua.support.boot_rig")
local lists = require("tests.lua.support.lists")

local ALIVE = "bootstrap alive: early phase, inside the host's script initialisation "
  .. "(mods root /mods, Lua 5.2)"
local LIBS = "guest lua libs: io=nil os=nil require=nil debug.upvaluejoin=function loadfile=nil"
local EARLY_GATE = "early gate: SetupMapState=nil OnHostFrame=nil "
  .. "(both nil: the entry runs ahead of every host script)"
local DEFERRED = "post-import hook: RoomLogic.lua defined SetupMapState mid-file; late phase deferred "
  .. "until its main chunk @Scripts/RoomLogic.lua returns"
local FIRED = "post-import hook: @Scripts/RoomLogic.lua returned (RoomLogic.lua evaluated in full) "
  .. "-- running the late phase on the engine script thread"
local LATE_GATE = "late gate: mod-utility library injected into the host globals: "
local ARMED = "spin watchdog armed (stack sample every 40000000 VM instructions, 16 samples max)"
local NO_LOADER = "late phase with no loader from the early phase -- skipping"
local FALLBACK = "late phase driven from the frame loop (the post-import hook did not fire)"

local ROOM = table.concat({
  "function BeforeInit() return 'host before' end",
  "function SetupMapState(...) return ... end",
  "function AfterInit() return 'host after' end",
  "return 'room done'",
}, "\n")

-- The host's main script: defines the frame function the lifecycle hooks wrap.
local function define_frame(rig)
  rig.frames = {}
  rig.G.OnHostFrame = function(...)
    rig.frames[#rig.frames + 1] = select("#", ...)
    return "frame result", ...
  end
end

-- Indices of the lines that begin with `prefix`.
local function indices(lines, prefix)
  return lists.where(lines, lists.starts(prefix))
end

-- The block that starts with "STAGE FAILED: <name>": the header and its "  | " lines.
local function failure_block(lines, name)
  for i, line in ipairs(lines) do
    if line == "STAGE FAILED: " .. name then
      local block = { line }
      for j = i + 1, #lines do
        if lines[j]:sub(1, 4) ~= "  | " then
          break
        end
        block[#block + 1] = lines[j]
      end
      return block
    end
  end
  return nil
end

describe("boot entry", function()
  it("adds only the companion's published entries to the native table through both runs", function()
    local rig = boot_rig.new()
    rig.native.phase = "early"
    local expected = lists.keys(rig.native)
    local published = rig.context().modload.data(rig.native, "runtime/second_screen.lua").published
    expected[#expected + 1] = published.select_entry
    expected[#expected + 1] = published.status_entry
    table.sort(expected)
    rig.entry()
    define_frame(rig)
    rig.script(ROOM)
    rig.entry("late")
    assert.same(expected, lists.keys(rig.native))
    assert.is_true(rig.runtime().late_done)
    assert.is_true(rig.G.Q2ModsLateDone)
  end)

  it("runs the early branch in order and leaves the handshake pending", function()
    local rig = boot_rig.new()
    rig.entry()
    assert.same(
      { ALIVE, LIBS, "rom shim ready (game=_G)", "fixture loader: run_early", EARLY_GATE },
      rig.lines
    )
    assert.is_true(rig.G.Q2ModsLatePending)
    assert.is_nil(rig.G.Q2ModsLateDone)
    assert.is_function(rig.runtime().run_late)
    assert.equal(rig.test.loader, rig.runtime().loader)
    assert.equal(rig.G, rig.runtime().rom.game)
    assert.is_nil(rig.runtime().late_done)
    assert.equal(0, rig.fake.late_done_calls)
  end)

  it("runs the late phase when the room script returns and completes the handshake", function()
    local rig = boot_rig.new()
    local seen = {}
    rig.test.loader.run_late = function()
      seen.pending, seen.done = rig.G.Q2ModsLatePending, rig.G.Q2ModsLateDone
      local host_after = rig.G.AfterInit
      rig.G.AfterInit = function()
        return "wrapped " .. host_after()
      end
      return true
    end
    rig.native.late_done = function()
      seen.at_late_done = { rig.G.Q2ModsLateDone, rig.G.Q2ModsLatePending, rig.runtime().late_done }
    end
    rig.entry()
    define_frame(rig)
    local host_frame = rig.G.OnHostFrame
    local from = #rig.lines + 1
    assert.equal("room done", rig.script(ROOM))

    local late = rig.since(from)
    assert.equal(DEFERRED, late[1])
    assert.equal(FIRED, late[2])
    assert.truthy(late[3]:find("^dual screen pristine helpers: %d+, eligibility=nil$"))
    assert.same({
      LATE_GATE .. "true",
      "lifecycle: Main.lua frame function OnHostFrame hooked",
      "lifecycle: RoomLogic.lua map-state initialiser SetupMapState hooked",
      ARMED,
      "fixture mapsweep: install",
      "bootstrap complete (late)",
    }, { select(4, table.unpack(late)) })

    -- The plugin wrap on a function defined after the initialiser survives the file.
    assert.equal("wrapped host after", rig.G.AfterInit())
    assert.same({ pending = true, at_late_done = { true, nil, true } }, seen)
    assert.is_true(rig.G.Q2ModsLateDone)
    assert.is_nil(rig.G.Q2ModsLatePending)
    assert.equal(rig.test.companion, rig.runtime().companion)

    -- The snapshot holds the host's own functions, taken before the loader's late half.
    local pristine = rig.test.pristine
    assert.equal(host_frame, pristine.OnHostFrame)
    assert.equal("host after", pristine.AfterInit())
    assert.equal(rig.G.print, pristine.print)
    for _, value in pairs(pristine) do
      assert.is_function(value)
    end
    assert.is_nil(pristine.Q2ModsLatePending)
  end)

  it(
    "counts every function global in the snapshot line and names the eligibility test's type",
    function()
      local rig = boot_rig.new()
      rig.entry()
      rig.G.IsGameStateEligible = function() end
      local count = 0
      for _, value in pairs(rig.G) do
        if type(value) == "function" then
          count = count + 1
        end
      end
      rig.entry("late")
      assert.equal(
        ("dual screen pristine helpers: %d, eligibility=function"):format(count),
        rig.lines[7]
      )
    end
  )

  it("without runtime/rom logs one rom shim failure, skips the chain and still finishes", function()
    local rig = boot_rig.new({ modules = { rom = false } })
    rig.entry()
    local block = failure_block(rig.lines, "rom shim")
    assert.truthy(block[2]:find("cannot read runtime/rom.lua", 1, true))
    assert.equal(1, #indices(rig.lines, "STAGE FAILED: "))
    assert.same({}, indices(rig.lines, "fixture loader"))
    assert.equal(EARLY_GATE, rig.lines[#rig.lines])
    assert.is_nil(rig.runtime().rom)
    assert.is_nil(rig.runtime().loader)
    assert.is_true(rig.G.Q2ModsLatePending)

    local from = #rig.lines + 1
    rig.script(ROOM)
    local late = rig.since(from)
    assert.same({ DEFERRED, FIRED, NO_LOADER }, { late[1], late[2], late[4] })
    assert.equal(4, #late)
    assert.is_true(rig.G.Q2ModsLateDone)
    assert.is_nil(rig.G.Q2ModsLatePending)
    assert.equal(1, rig.fake.late_done_calls)
  end)

  it("logs game=? when the rom's game is not the host's global table", function()
    local rig = boot_rig.new()
    rig.test.rom = { game = {} }
    rig.entry()
    assert.equal("rom shim ready (game=?)", rig.lines[3])
  end)

  it("keeps the loader when its early half fails, so the late half still runs", function()
    local rig = boot_rig.new()
    rig.test.loader.run_early = function()
      error("early half broke")
    end
    rig.entry()
    assert.truthy(
      failure_block(rig.lines, "plugin chain (early)")[2]:find("early half broke", 1, true)
    )
    assert.equal(rig.test.loader, rig.runtime().loader)
    rig.entry("late")
    assert.truthy(rig.fake.has_line("fixture loader: run_late"))
    assert.equal("bootstrap complete (late)", rig.lines[#rig.lines])
  end)

  it("without runtime/loader fails the early chain and skips the late phase", function()
    local rig = boot_rig.new({ modules = { loader = false } })
    rig.entry()
    assert.truthy(failure_block(rig.lines, "plugin chain (early)"))
    rig.entry("late")
    assert.equal(NO_LOADER, rig.lines[#rig.lines])
    assert.equal(1, rig.fake.late_done_calls)
  end)

  it("states the loader's verdict at the end of the late gate line", function()
    for _, case in ipairs({ { true, "true" }, { 1, "true" }, { false, "false" }, { nil, "false" } }) do
      local rig = boot_rig.new()
      rig.test.loader.run_late = function()
        return case[1]
      end
      rig.entry()
      rig.entry("late")
      assert.truthy(rig.fake.has_line(LATE_GATE .. case[2]))
    end
  end)

  describe("a failing late stage is logged and the rest still runs", function()
    local CASES = {
      {
        what = "companion module absent",
        modules = { dual_screen = false },
        stage = "install dual screen companion",
        ticks = { panel = 1, companion = 0 },
      },
      {
        what = "companion factory raises",
        modules = { dual_screen = "return function() error('no second display') end" },
        stage = "install dual screen companion",
        ticks = { panel = 1, companion = 0 },
      },
      {
        what = "loader lacks install_panel_watcher",
        setup = function(rig)
          rig.test.loader.install_panel_watcher = nil
        end,
        stage = "install panel watcher",
        ticks = { panel = 0, companion = 1 },
      },
      {
        what = "loader late half raises",
        setup = function(rig)
          rig.test.loader.run_late = function()
            error("bake failed")
          end
        end,
        stage = "plugin chain (late)",
        ticks = { panel = 1, companion = 1 },
      },
      {
        what = "harness install raises",
        setup = function(rig)
          rig.test.mapsweep.install = function()
            error("no marker primitive")
          end
        end,
        stage = "map sweep harness",
        ticks = { panel = 1, companion = 1 },
      },
    }
    for _, case in ipairs(CASES) do
      it(case.what, function()
        local rig = boot_rig.new({ modules = case.modules })
        if case.setup then
          case.setup(rig)
        end
        rig.entry()
        define_frame(rig)
        rig.entry("late")
        local failures = indices(rig.lines, "STAGE FAILED: ")
        assert.equal(1, #failures)
        assert.equal("STAGE FAILED: " .. case.stage, rig.lines[failures[1]])
        assert.equal("  | ", rig.lines[failures[1] + 1]:sub(1, 4))
        assert.equal("bootstrap complete (late)", rig.lines[#rig.lines])
        assert.equal(1, rig.fake.late_done_calls)

        assert.same({ "frame result", 1, 2 }, { rig.G.OnHostFrame(1, 2) })
        assert.same(
          { panel = rig.test.panel_ticks, companion = rig.test.companion_ticks },
          case.ticks
        )
      end)
    end
  end)

  -- A harness that cannot be loaded is skipped, whatever the reason; only a harness that is
  -- there says why.
  for _, case in ipairs({
    { what = "missing", text = false, reason = nil },
    { what = "with a syntax error", text = "return {", reason = "^mapsweep:   runtime/mapsweep" },
    { what = "precompiled", text = string.dump(function() end), reason = "binary" },
  }) do
    it("skips a runtime/mapsweep that is " .. case.what .. " and still completes", function()
      local rig = boot_rig.new({ modules = { mapsweep = case.text } })
      rig.entry()
      rig.entry("late")
      local skip = indices(rig.lines, "mapsweep: runtime/mapsweep absent -- skipped")
      assert.equal(1, #skip)
      local tail = #rig.lines - skip[1]
      assert.equal(case.reason and 2 or 1, tail)
      if case.reason then
        assert.truthy(rig.lines[skip[1] + 1]:find(case.reason))
      end
      assert.equal("bootstrap complete (late)", rig.lines[#rig.lines])
      assert.same({}, indices(rig.lines, "STAGE FAILED: "))
    end)
  end

  it(
    "logs nothing and changes nothing on a second run_late or a fallback after the hook",
    function()
      local rig = boot_rig.new()
      rig.entry()
      rig.script(ROOM)
      local count = #rig.lines
      rig.runtime().run_late()
      rig.entry("late")
      assert.equal(count, #rig.lines)
      assert.equal(1, rig.fake.late_done_calls)
      assert.is_true(rig.G.Q2ModsLateDone)
    end
  )

  describe("fallback entry", function()
    it("skips when no early phase ran", function()
      local rig = boot_rig.new()
      rig.entry("late")
      assert.same({ "late phase with no early phase behind it -- skipping" }, rig.lines)
      assert.is_nil(rig.G.Q2ModsLateDone)
      assert.equal(0, rig.fake.late_done_calls)
    end)

    it("runs the late phase when the hook never fired", function()
      local rig = boot_rig.new()
      rig.entry()
      local from = #rig.lines + 1
      rig.entry("late")
      local late = rig.since(from)
      assert.equal(FALLBACK, late[1])
      assert.truthy(late[2]:find("^dual screen pristine helpers: "))
      assert.equal("bootstrap complete (late)", late[#late])
      assert.equal(1, rig.fake.late_done_calls)
    end)
  end)

  it("carries the handshake in the globals alone when the native table has no late_done", function()
    local rig = boot_rig.new({ native = { late_done = false } })
    rig.entry()
    rig.entry("late")
    assert.equal("bootstrap complete (late)", rig.lines[#rig.lines])
    assert.is_true(rig.G.Q2ModsLateDone)
    assert.is_nil(rig.G.Q2ModsLatePending)
  end)

  it("ignores an error raised by late_done", function()
    local rig = boot_rig.new()
    rig.native.late_done = function()
      error("native side gone")
    end
    rig.entry()
    rig.entry("late")
    assert.equal("bootstrap complete (late)", rig.lines[#rig.lines])
    assert.is_nil(rig.G.Q2ModsLatePending)
  end)

  it("reports the guest libraries and an entry that came too late", function()
    local rig = boot_rig.new()
    rig.G.io, rig.G.require = {}, function() end
    rig.G.debug.upvaluejoin = nil
    rig.G.SetupMapState = function() end
    rig.entry()
    assert.equal(
      "guest lua libs: io=table os=nil require=function debug.upvaluejoin=nil loadfile=nil",
      rig.lines[2]
    )
    assert.equal(
      "early gate: SetupMapState=function OnHostFrame=nil (both nil: the entry runs ahead of every host script)",
      rig.lines[#rig.lines]
    )
  end)
end)
