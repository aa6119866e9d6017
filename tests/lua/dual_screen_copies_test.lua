local probe = require("tests.lua.support.companion_probe")
local views = require("tests.lua.support.companion_views")

-- Host code: the entries a walk of `proxy` sees.
local COUNT = [[
function Count(walk, proxy)
  local n = 0
  if walk == "pairs" then
    for _ in pairs(proxy) do
      n = n + 1
    end
  elseif walk == "ipairs" then
    for _ in ipairs(proxy) do
      n = n + 1
    end
  else
    n = #proxy
  end
  return n
end
]]

describe("companion copies", function()
  local rig

  -- Shows the trait view with `code` as the opener's host code; `setup(G)` fills host data.
  local function show(code, setup)
    rig = probe.new()
    rig.script(COUNT)
    if setup then
      setup(rig.G)
    end
    probe.show(rig, code)
    assert.is_false(rig.companion.status().failed, rig.lines[#rig.lines])
  end

  -- The copy counts of the first build's summary line: made with the environment, in all,
  -- and entries of lazy proxies.
  local function counts()
    local line = views.summaries(rig)[1]
    local snapshot, total, static = line:match("copies=snapshot:(%d+),total:(%d+),static:(%d+)")
    return { snapshot = tonumber(snapshot), total = tonumber(total), static = tonumber(static) }
  end

  local function source(G)
    G.Source = { "a", "b", "c", Big = { Deep = { 1 } }, Other = { 2 } }
  end

  it("deep-copies with shared sub-tables and cycles intact and counts each table", function()
    show("")
    local base = counts().snapshot
    show([[DebugPrint({ Value = GameState })]], function(G)
      local shared = { 1 }
      G.GameState.A, G.GameState.B = shared, shared
      G.GameState.Self = G.GameState
    end)
    local out = probe.values(rig)[1]
    assert.are_not.equal(rig.G.GameState, out)
    assert.are_not.equal(rig.G.GameState.A, out.A)
    assert.equal(out.A, out.B)
    assert.equal(out, out.Self)
    assert.equal(1, counts().snapshot - base, "the shared table is one copy")
  end)

  it(
    "skips anchors in a stripped copy of the run, aliasing kept and the live run untouched",
    function()
      local trait
      show([[DebugPrint({ Value = CurrentRun })]], function(G)
        trait = { Name = "Bolt", AnchorId = 7, Screen = {}, Info = { CardId = 9, Text = "t" } }
        G.CurrentRun.Kept = { trait }
        G.CurrentRun.Last = trait
      end)
      local copied = probe.values(rig)[1]
      assert.same({ Name = "Bolt", Info = { Text = "t" } }, copied.Last)
      assert.equal(copied.Last, copied.Kept[1])
      assert.same({ 7, 9 }, { trait.AnchorId, trait.Info.CardId })
    end
  )

  it(
    "copies one entry per read of a lazy proxy and the rest once on iteration or length",
    function()
      show("")
      local base = counts().static
      -- Each step adds to the one before it: the entries copied since the view began.
      local steps = {
        { "next(Source) ~= nil", 1, true }, -- raw emptiness sees an entry before any read
        { "Source.Big.Deep[1]", 2, 1 },
        { "Source.Big ~= nil", 2, true }, -- a second read copies nothing more
      }
      local code = {}
      for _, step in ipairs(steps) do
        code[#code + 1] = ("DebugPrint({ Value = %s })"):format(step[1])
        show(table.concat(code, "\n"), source)
        assert.same(
          { step[2], step[3] },
          { counts().static - base, probe.values(rig)[#code] },
          step[1]
        )
      end
      for _, walk in ipairs({ { "pairs", 5 }, { "ipairs", 3 }, { "length", 3 } }) do
        for _, times in ipairs({ 1, 2 }) do
          local lines = { "DebugPrint({ Value = Source.Big })" }
          for _ = 1, times do
            lines[#lines + 1] = ('DebugPrint({ Value = Count("%s", Source) })'):format(walk[1])
          end
          show(table.concat(lines, "\n"), source)
          local got = probe.values(rig)
          assert.are_not.equal(rig.G.Source.Big, got[1])
          assert.same({ 1 }, got[1].Deep)
          assert.same(walk[2], got[times + 1], walk[1])
          assert.equal(5, counts().static - base, walk[1] .. " the rest is copied only once")
        end
      end
    end
  )

  it("keeps writes and deletions private to the proxy", function()
    show(
      [[Source.New = "mine"
      Source.Keep = nil
      Source.Gone = nil
      DebugPrint({ Value = Source.Keep == nil })
      DebugPrint({ Value = Source.Gone == nil })
      DebugPrint({ Value = Source.New })
      local keys = {}
      for k in pairs(Source) do
        keys[#keys + 1] = k
      end
      DebugPrint({ Value = keys })]],
      function(G)
        G.Source = { Keep = { 1 }, Gone = { 2 } }
      end
    )
    assert.same({ true, true, "mine", { "New" } }, probe.values(rig))
    assert.same({ Keep = { 1 }, Gone = { 2 } }, rig.G.Source)
  end)

  it(
    "copies at once a source with a metatable or a table first key, passes values through",
    function()
      show(
        [[DebugPrint({ Value = getmetatable(Meta) == nil })
        DebugPrint({ Value = getmetatable(Keyed) == nil })
        DebugPrint({ Value = Five })]],
        function(G)
          G.Meta = setmetatable({ x = {} }, {})
          G.Keyed = { [{}] = 1 }
          G.Five = 5
        end
      )
      assert.same({ true, true, 5 }, probe.values(rig))
    end
  )
end)
