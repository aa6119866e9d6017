local boot_rig = require("tests.lua.support.boot_rig")

local FIRST = "lifecycle: OnHostFrame fired for the first time through the script layer"
local QUIET = "lifecycle: OnHostFrame wrapper quiet after 300 frames "
  .. "(the host caches the function object, so it cannot be unhooked)"
local FRAME_HOOKED = "lifecycle: Main.lua frame function OnHostFrame hooked"
local INIT_HOOKED = "lifecycle: RoomLogic.lua map-state initialiser SetupMapState hooked"
local PRINT_HOOKED = "lifecycle: DebugPrint hooked for script-error text"

-- Host globals that return how many arguments they got, then the arguments themselves.
local function echo(calls)
  return function(...)
    calls[#calls + 1] = table.pack(...)
    return select("#", ...), ...
  end
end

describe("lifecycle hooks", function()
  local rig, hooks, host

  before_each(function()
    rig = boot_rig.new()
    hooks = rig.part("lifecycle_hooks")
    host = { frame = {}, init = {}, print = {} }
    rig.G.OnHostFrame = echo(host.frame)
    rig.G.SetupMapState = echo(host.init)
    rig.G.DebugPrint = echo(host.print)
  end)

  local function ticks()
    local counts = { panel = 0, companion = 0 }
    local companion = {
      tick = function()
        counts.companion = counts.companion + 1
      end,
    }
    return counts, function()
      counts.panel = counts.panel + 1
    end, companion
  end

  it("installs the three wrappers in order and logs each", function()
    hooks.install(nil, nil)
    assert.same({ FRAME_HOOKED, INIT_HOOKED, PRINT_HOOKED }, rig.lines)
  end)

  it("is silent from frame 2 to 299, logs the quiet line at 300 and keeps ticking after", function()
    local counts, panel, companion = ticks()
    hooks.install(panel, companion)
    local frame = rig.G.OnHostFrame
    local logged = {}
    for i = 1, 320 do
      local before = #rig.lines
      frame(i)
      if #rig.lines > before then
        logged[#logged + 1] = { i, rig.lines[#rig.lines] }
      end
    end
    assert.same({ { 1, FIRST }, { 300, QUIET } }, logged)
    assert.same({ panel = 320, companion = 320 }, counts)
    assert.equal(320, #host.frame)
  end)

  it("passes all arguments and results through the frame wrapper", function()
    hooks.install(nil, nil)
    assert.same({ 4, "a", nil, 3, nil, n = 5 }, table.pack(rig.G.OnHostFrame("a", nil, 3, nil)))
    assert.equal(4, host.frame[1].n)
  end)

  it("contains a failing install-panel tick and logs it once", function()
    local counts, _, companion = ticks()
    hooks.install(function()
      error("panel broke")
    end, companion)
    for _ = 1, 3 do
      assert.equal(0, rig.G.OnHostFrame())
    end
    local failures = boot_rig.starting(rig.lines, "lifecycle: install panel tick failed")
    assert.equal(1, #failures)
    assert.truthy(failures[1]:find("panel broke", 1, true))
    assert.equal(3, counts.companion)
  end)

  it("warns when the frame function is missing and still wraps the other two", function()
    rig.G.OnHostFrame = nil
    hooks.install(nil, nil)
    assert.same({
      "WARNING: lifecycle: OnHostFrame is nil, not a function -- frame function not hooked",
      INIT_HOOKED,
      PRINT_HOOKED,
    }, rig.lines)
  end)

  it("skips a missing initialiser and debug print without a line", function()
    rig.G.SetupMapState, rig.G.DebugPrint = nil, 42
    hooks.install(nil, nil)
    assert.same({ FRAME_HOOKED }, rig.lines)
    assert.equal(42, rig.G.DebugPrint)
  end)

  it("wraps each global at most once", function()
    hooks.install(nil, nil)
    local wrapped = { rig.G.OnHostFrame, rig.G.SetupMapState, rig.G.DebugPrint }
    hooks.install(nil, nil)
    assert.same(wrapped, { rig.G.OnHostFrame, rig.G.SetupMapState, rig.G.DebugPrint })
    assert.equal(3, #rig.lines)
  end)

  describe("map-state initialiser wrapper", function()
    local CASES = {
      { "a room", { CurrentRoom = { Name = "A_Crossing" } }, "A_Crossing" },
      { "no run state", nil, "nil" },
      { "no current room", {}, "nil" },
      { "a room without a name", { CurrentRoom = {} }, "nil" },
    }
    for _, case in ipairs(CASES) do
      it("logs the current room on the first call only: " .. case[1], function()
        rig.G.CurrentRun = case[2]
        hooks.install(nil, nil)
        local from = #rig.lines + 1
        assert.same({ 2, "x", nil, n = 3 }, table.pack(rig.G.SetupMapState("x", nil)))
        rig.G.SetupMapState()
        assert.same(
          { "lifecycle: SetupMapState first call, current room " .. case[3] },
          rig.since(from)
        )
        assert.equal(2, #host.init)
      end)
    end
  end)

  describe("debug-print mirror", function()
    local CASES = {
      {
        "a file-and-line location",
        { { Text = "Scripts/Room.lua:42: attempt to index nil" } },
        true,
      },
      { "a line feed", { { Text = "thread died\nstack" } }, true },
      { "plain text", { { Text = "hello: world 42" } }, false },
      { "a number that is not a location", { { Text = 12 } }, false },
      { "a table without the text field", { { Other = "x:1:" } }, false },
      { "a first argument that is not a table", { "Scripts/Room.lua:1: text", "more" }, false },
      { "no argument", {}, false },
    }
    for _, case in ipairs(CASES) do
      it((case[3] and "mirrors " or "does not mirror ") .. case[1], function()
        hooks.install(nil, nil)
        local from = #rig.lines + 1
        local args = case[2]
        local results = table.pack(rig.G.DebugPrint(table.unpack(args)))
        local expected = case[3] and { "DebugPrint mirror: " .. tostring(args[1].Text) } or {}
        assert.same(expected, rig.since(from))
        assert.equal(#args, results[1])
        assert.same(table.pack(table.unpack(args)), host.print[1])
        if type(args[1]) == "table" then
          assert.equal(args[1], host.print[1][1])
        end
      end)
    end
  end)
end)
