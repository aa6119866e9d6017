local companion_rig = require("tests.lua.support.companion_rig")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

-- Host code: `Spawn(group)` spawns an icon at 10, 20 and prints its id.
local HELPERS = [[
function Spawn(group)
  local id = SpawnObject({ Name = "Icon", Group = group, X = 10, Y = 20 })
  DebugPrint({ Value = id })
  return id
end
]]

describe("companion guarded primitives", function()
  local rig, companion

  before_each(function()
    companion = nil
    rig = probe.new()
    rig.script(HELPERS)
  end)

  local function show(code, edit)
    companion = probe.show(rig, code, edit)
    assert.is_false(companion.status().failed, rig.lines[#rig.lines])
  end

  local function calls_between(i)
    return probe.marked(rig, i)
  end

  it("rejects every record that is not bounded by owned ids, each with its message", function()
    -- The first view spawns an icon; the room's rebuild is a new generation, whose host code
    -- tries the old id, a host object and selectors that bound nothing.
    local cases = {
      { P.scale, "5", "companion primitive requires table" },
      { P.scale, "{ Id = GameState.Old }", "companion rejected non-owned id %old" },
      { P.scale, "{ Id = GameState.Host }", "companion rejected non-owned id %host" },
      { P.scale, "{ Id = 1.5 }", "companion rejected non-owned id 1.5" },
      {
        P.attach,
        "{ Id = fresh, DestinationId = GameState.Host }",
        "companion rejected non-owned id %host",
      },
      { P.alpha, "{ Ids = { fresh, GameState.Host } }", "companion rejected non-owned id %host" },
      { P.teleport, '{ Names = { "Icon" } }', "companion rejected name selector" },
      {
        P.scale,
        '{ Id = fresh, DestinationNames = { "Icon" } }',
        "companion rejected name selector",
      },
      { P.move, "{}", "companion rejected unbounded primitive" },
      { P.move, "{ Ids = {}, DestinationIds = {} }", "companion rejected unbounded primitive" },
    }
    local code = {
      "if GameState.Old == nil then Spawn() return end",
      "local fresh = Spawn()",
      "Mark()",
    }
    for i, case in ipairs(cases) do
      code[#code + 1] = ("Report(%d, pcall(%s, %s))"):format(i, case[1], case[2])
      code[#code + 1] = "Mark()"
    end
    show(table.concat(code, "\n"))
    local old = probe.values(rig)[1]
    local host = rig.G.HUDScreen.Components.TraitCount.Id
    rig.G.GameState.Old, rig.G.GameState.Host = old, host
    rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
    views.settle(rig)
    local lines = touch.host_lines(rig)
    assert.equal(#cases, #lines)
    for i, case in ipairs(cases) do
      local message = case[3]:gsub("%%old", tostring(old)):gsub("%%host", tostring(host))
      assert.equal(i .. " false " .. message, lines[i])
      assert.same({}, calls_between(i), message)
    end
  end)

  it("drops selector-less fades, text and destroy calls without a host call", function()
    show(([[Spawn()
      Mark()
      DebugPrint({ Value = %s({}) == nil })
      DebugPrint({ Value = %s({ Ids = {} }) == nil })
      DebugPrint({ Value = %s({ Names = { "Icon" } }) == nil })
      DebugPrint({ Value = %s({ Text = "x" }) == nil })
      DebugPrint({ Value = %s({}) == nil })
      DebugPrint({ Value = %s({ Ids = {} }) == nil })
      Mark()]]):format(P.alpha, P.alpha, P.alpha, P.text_modify, P.text_destroy, P.destroy))
    local got = probe.values(rig)
    assert.same({ true, true, true, true, true, true }, { table.unpack(got, 2) })
    assert.same({}, calls_between(1))
  end)

  it(
    "splits a listed fade into one call per id and forgets destroyed ids before the host",
    function()
      local owned_before, owned_at_destroy
      rig.on_print = function(args)
        if args.Value == "owned" then
          owned_before = rig.companion.status().owned
        end
      end
      local function edit(functions)
        functions[P.destroy] = function(args)
          owned_at_destroy = { args.Id, rig.companion.status().owned }
          return rig.G[P.destroy](args)
        end
      end
      show(
        ([[local a, b = Spawn(), Spawn()
        Mark()
        %s({ Ids = { a, b }, Fraction = 0.5 })
        Mark()
        DebugPrint({ Value = "owned" })
        %s({ Id = a })
        Report("scale", pcall(%s, { Id = a }))]]):format(P.alpha, P.destroy, P.scale),
        edit
      )
      local fades = calls_between(1)
      local a, b = probe.values(rig)[1], probe.values(rig)[2]
      assert.same({ { a }, { b } }, { fades[1].ids, fades[2].ids })
      assert.is_nil(fades[1].args.Ids)
      assert.same({ a, owned_before - 1 }, owned_at_destroy)
      assert.same({ "scale false companion rejected non-owned id " .. a }, touch.host_lines(rig))
    end
  )

  it("prefixes groups, keeps spawned objects unusable and refuses a bad spawn id", function()
    rig.on_print = function(args)
      if args.Value == "override" then
        rig.engine.spawn_override = 0
      end
    end
    show([[Mark()
      local id = Spawn("Screens")
      Spawn()
      Spawn("Q2DS_Chrome")
      Mark()
      SetUsable({ Id = id })
      DebugPrint({ Value = "override" })
      Report("spawn", pcall(Spawn))]])
    local groups = {}
    for _, call in ipairs(calls_between(1)) do
      if call.fn == "spawn" then
        groups[#groups + 1] = call.args.Group
      end
    end
    assert.same({ "Q2DS_Screens", "Q2DS_Events", "Q2DS_Chrome" }, groups)
    local id = probe.values(rig)[1]
    assert.same({ false, 10, 20 }, {
      rig.engine.objects[id].usable,
      rig.engine.objects[id].x,
      rig.engine.objects[id].y,
    })
    assert.same({ "spawn false invalid companion spawn id 0" }, touch.host_lines(rig))
  end)

  it("logs a spawn collision and owns the new object", function()
    rig.on_print = function(args)
      if args.Value == "collide" then
        rig.engine.spawn_override = rig.prints[#rig.prints].Value
      end
    end
    show(([[local id = Spawn()
      DebugPrint({ Value = "collide" })
      DebugPrint({ Value = Spawn("Screens") == id })
      Report("scale", pcall(%s, { Id = id, Fraction = 1 }))]]):format(P.scale))
    local got = probe.values(rig)
    assert.same({ "collide", true }, { got[2], got[4] })
    local generation = companion.status().generation
    local line =
      "dual screen spawn collision: id=%d generation=%d owned=%d name=Icon group=Q2DS_Screens"
    assert.truthy(
      table.concat(rig.lines, "\n"):find(line:format(got[1], generation, generation), 1, true)
    )
    assert.same({ "scale true true" }, touch.host_lines(rig))
  end)

  it("raises for a primitive missing from the snapshot", function()
    show(
      ("Report('angle', pcall(%s, { Id = Spawn(), Angle = 90 }))"):format(P.angle),
      function(functions)
        functions[P.angle] = nil
      end
    )
    assert.same(
      { "angle false missing pristine native primitive " .. P.angle },
      touch.host_lines(rig)
    )
  end)
end)
