local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local H = companion_rig.H

local HELPERS = [[
local secret = 1
function Leaky() return secret end
function CallsLate() return LateHelper() end
function ReadValue() return GameState.Value end
function Mark() Marked = true end
function Begin(name) StartThread(Later, name) end
function Later(name)
  Wait(1, "Later")
  SpawnObject({ Name = name })
end
function Fails() StartThread(function() error("stand-in helper failure") end) end
]]

local function blocked_helper()
  local lines = { "function UseBlocked()", "  local got = {}" }
  for _, names in pairs(H.blocked) do
    for _, name in ipairs(names) do
      lines[#lines + 1] = ("  got[#got + 1] = %s({ Id = 1 })"):format(name)
    end
  end
  lines[#lines + 1] = "  return #got\nend"
  return table.concat(lines, "\n")
end

describe("companion private environment", function()
  local rig, companion

  -- Shows the trait view with `code` as the opener's host code; a helper defined after the
  -- snapshot is in the host globals. `edit` as for the probe's show.
  local function show(code, edit)
    if edit == false then
      companion = probe.show(rig, code, false)
      return
    end
    companion = probe.show(rig, code, function(functions)
      rig.script("function LateHelper() return 'late' end")
      if edit then
        edit(functions)
      end
    end)
  end

  -- A rebuild of the shown view in a new generation: the room changes.
  local function new_room(name)
    rig.G.CurrentRun.CurrentRoom = { Name = name }
    views.settle(rig)
  end

  before_each(function()
    rig = probe.new()
    rig.G.GameState.Value = 1
    rig.G.CountBytes = string.len
    rig.G.GetTime = function()
      return 12
    end
    rig.script(HELPERS)
    rig.script(blocked_helper())
  end)

  it("refuses helpers it cannot isolate, each with its message", function()
    show([[
      for _, name in ipairs({ "Leaky", "CallsLate", "CountBytes" }) do
        Report(name, pcall(function()
          return _ENV[name]()
        end))
      end
    ]])
    assert.same({
      "Leaky false non-environment upvalue in Leaky: secret",
      "CallsLate false missing pristine helper LateHelper",
      "CountBytes false unapproved companion native call CountBytes",
    }, touch.host_lines(rig))
  end)

  it("turns all 53 blocked functions into do-nothing functions", function()
    show([[DebugPrint({ Value = UseBlocked() })]])
    assert.same({ 0 }, probe.values(rig))
    assert.same({}, rig.engine.effects)
    assert.same({}, touch.host_lines(rig))
  end)

  it("reuses the dumped bytecode for a new environment and binds it to the new globals", function()
    local pristine = rig.G.ReadValue
    show([[DebugPrint({ Value = ReadValue() })
      DebugPrint({ Value = ReadValue })]])
    rig.G.GameState.Value = 2
    new_room("Second")
    local got = probe.values(rig)
    assert.same({ 1, 2 }, { got[1], got[3] })
    assert.are_not.equal(got[2], got[4])
    -- Every helper the first build dumped is a cache hit in the second.
    local summaries = views.summaries(rig)
    local misses = summaries[1]:match("helpers=hit:0,miss:(%d+)")
    assert.truthy(misses)
    assert.truthy(summaries[2]:find("helpers=hit:" .. misses .. ",", 1, true))
    assert.equal(pristine, rig.G.ReadValue)
  end)

  it("keeps a helper's globals private to its environment", function()
    show([[DebugPrint({ Text = "before " .. tostring(Marked) })
      Mark()
      DebugPrint({ Text = "after " .. tostring(Marked) })]])
    assert.is_nil(rig.G.Marked)
    new_room("Second")
    assert.same({ "before nil", "after true", "before nil", "after true" }, touch.host_lines(rig))
    assert.is_nil(rig.G.Marked)
  end)

  it("holds fixed coordinates, shared libraries and fresh, unstored allowed reads", function()
    show([[if screen.ItemCategories[screen.ActiveCategoryIndex].Name == "Arcana" then
        CloseTraitScreen()
        return
      end
      DebugPrint({ Value = ScreenWidth })
      DebugPrint({ Value = ScreenHeight })
      DebugPrint({ Value = ScreenCenterX })
      DebugPrint({ Value = string })
      DebugPrint({ Value = GetTime() })
      DebugPrint({ Value = rawget(_ENV, "GetTime") == nil })
      DebugPrint({ Value = IsScreenOpen("InventoryScreen") })]])
    -- The private environment's screen is the layout space, not the host's.
    local layout = data.screen.layout
    assert.same(
      { layout.width, layout.height, layout.width / 2, rig.G.string, 12, true, false },
      probe.values(rig)
    )
    assert.equal(2400, rig.G.ScreenWidth)
    -- Closing the trait screen from host code asks for the trait view again.
    companion.select("arcana")
    views.settle(rig)
    assert.truthy(views.summaries(rig)[2]:find("mode=arcana", 1, true))
    views.settle(rig)
    assert.same({ 3, "traits" }, { #views.summaries(rig), companion.status().mode })
  end)

  it("ends a helper thread silently when it wakes in a departed generation", function()
    rig.G.GameState.Flags.Begin = true
    rig.script([[function Probe()
      if GameState.Flags.Begin then
        Begin("Late")
        DebugPrint({ Text = "began" })
      end
    end]])
    companion = rig.install()
    -- Frames until the opener has started the helper thread; the view closes before it wakes.
    for _ = 1, 6 do
      companion.tick()
      if #touch.host_lines(rig) > 0 then
        break
      end
      rig.step()
    end
    assert.same({ "began" }, touch.host_lines(rig))
    rig.G.GameState.Flags.Begin = nil
    local lines = #rig.lines
    companion.close()
    assert.same({}, rig.step())
    assert.same({}, rig.step())
    for _, call in ipairs(rig.calls("spawn")) do
      assert.are_not.equal("Late", call.args.Name)
    end
    assert.is_false(companion.status().failed)
    assert.same({}, { table.unpack(rig.lines, lines + 1) })
  end)

  it("unwinds a switch whose host code waited across a blanking or a map load", function()
    -- After the wait nothing of the departed switch may run: neither its screen changes on the
    -- ids it built nor its hand-over of the screen to the companion.
    for _, case in ipairs({
      {
        "blanking",
        function()
          companion.close()
        end,
      },
      {
        "map load",
        function()
          rig.load_map("Next")
        end,
      },
    }) do
      rig = probe.new()
      show([[if screen.ItemCategories[screen.ActiveCategoryIndex].Name == "Arcana" then
          DebugPrint({ Text = "waiting" })
          Wait(0.1)
        end]])
      companion.select("arcana")
      -- Frames until the arcana switch waits in the host code, after the opener built its screen.
      for _ = 1, 6 do
        views.frame(rig)
        if #touch.host_lines(rig) > 0 then
          break
        end
      end
      assert.same({ "waiting" }, touch.host_lines(rig))
      case[2]()
      local from = #rig.engine.calls + 1
      assert.same({}, rig.step())
      -- The departed map's ids may be the host's own by now, and the departed screen is no one's.
      assert.same({}, rig.calls(nil, from), case[1])
      assert.is_nil(companion.status().category, case[1])
    end
  end)

  it("leaves no trace of a helper thread scheduled just before a switch", function()
    -- The copy and helper counts of the arcana switch's summary. The shown view leaves a helper
    -- waiting; with `go`, in the frame the switch starts, it schedules a second helper that
    -- first runs inside the switch, in the new generation, where its body must not run.
    local function switch_counts(go)
      rig = probe.new()
      local answer = false
      rig.G.GetConfigOptionValue = function()
        return answer
      end
      rig.script([[function Starter()
        while not GetConfigOptionValue({ Name = "Go" }) do
          Wait(0.1)
        end
        StartThread(Built)
      end
      function Built()
        CreateScreenComponent({ Name = "BlankObstacle", Group = "Menu" })
      end]])
      show([[if screen.ItemCategories[screen.ActiveCategoryIndex].Name == "Traits" then
          StartThread(Starter)
        end]])
      answer = go
      companion.select("arcana")
      views.settle(rig)
      local summaries = views.summaries(rig)
      assert.truthy(summaries[2]:find("mode=arcana", 1, true))
      return summaries[2]:match("copies=%S+ helpers=%S+"), #rig.threads
    end
    local counts, threads = switch_counts(false)
    local stale_counts, stale_threads = switch_counts(true)
    assert.same({ counts, threads + 1 }, { stale_counts, stale_threads })
  end)

  it("disables the companion when a helper thread fails in its own generation", function()
    show([[Fails()]])
    assert.is_true(companion.status().failed)
    assert.truthy(rig.lines[#rig.lines]:find("^dual screen disabled: .*stand%-in helper failure"))
  end)

  it("calls callbacks by name and refuses a name that resolves to nothing", function()
    show([[DebugPrint({ Value = CallFunctionName(nil) == nil })
      DebugPrint({ Value = CallFunctionName("ReadValue") })
      Report("NoSuchCallback", pcall(CallFunctionName, "NoSuchCallback"))]])
    assert.same({ true, 1 }, probe.values(rig))
    assert.same(
      { "NoSuchCallback false missing isolated callback NoSuchCallback" },
      touch.host_lines(rig)
    )
  end)

  it("builds no view without the snapshot", function()
    show("", false)
    assert.same(
      { false, false, 0, {} },
      { companion.status().enabled, companion.status().failed, companion.status().owned, rig.lines }
    )
  end)
end)
