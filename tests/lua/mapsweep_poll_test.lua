local hh = require("tests.lua.support.mapsweep_rig")

local P = hh.path

describe("mapsweep: install", function()
  it("wraps the frame function and logs the one installed line", function()
    local h = hh.new()
    assert.is_true(h.module.install())
    assert.same({
      "harness installed, idle; arm with a file at " .. P("mapsweep.on") .. " or " .. P(
        "quorvalerun.on"
      ),
    }, hh.lines(h))
    assert.same({ 5, "frame" }, { h.G.OnHostFrame(5) })
  end)

  it("is off when the frame function is not a function", function()
    local h = hh.new({
      setup = function(G)
        G.OnHostFrame = 42
      end,
    })
    assert.is_false(h.module.install())
    assert.same({
      "global OnHostFrame() is number -- harness not installed (this is the OFF state, not an error)",
    }, hh.lines(h))
    assert.equal(42, h.G.OnHostFrame)
  end)

  it(
    "runs the text probe at install, before the frame is looked at, and survives its raise",
    function()
      local h = hh.new({
        setup = function(G)
          G.OnHostFrame = nil
          G.TraitData = setmetatable({}, {
            __pairs = function()
              error("trait table exploded", 0)
            end,
          })
        end,
      })
      hh.put(h, "textprobe.on")
      assert.is_false(h.module.install())
      assert.equal("TEXT probe: GetDisplayName=nil, TraitData=table", hh.lines(h)[1])
      assert.truthy(h.fake.has_line("TEXT probe failed: trait table exploded"))
    end
  )
end)

describe("mapsweep: marker poll", function()
  local function installed(setup)
    local h = hh.new({ setup = setup })
    h.module.install()
    return h
  end

  it("starts nothing before a room exists, then arms on a poll frame", function()
    local h = installed()
    hh.put(h, "mapsweep.on")
    hh.put(h, "boonprobe.on")
    hh.poll(h)
    h.G.CurrentRun = { CurrentRoom = nil }
    hh.poll(h)
    assert.same({}, hh.grep(h, "^ARMED"))
    hh.enter(h, "Atrium")
    for _ = 1, 60 do
      h.G.OnHostFrame(1)
    end
    assert.same({}, hh.grep(h, "^ARMED"))
    hh.poll(h)
    assert.equal(360, h.frames)
    assert.same({
      "ARMED by " .. P("mapsweep.on") .. " -- current room = Atrium",
      "ARMED by " .. P("boonprobe.on") .. " -- current room = Atrium",
    }, hh.grep(h, "^ARMED"))
  end)

  it("latches the sweep but re-arms an edge marker once a poll has seen it gone", function()
    local h = installed()
    hh.enter(h, "Atrium")
    hh.put(h, "mapsweep.on")
    hh.put(h, "gateprobe.on")
    hh.poll(h)
    -- Deleted and re-created between two polls: no poll saw it gone.
    hh.remove(h, "gateprobe.on")
    hh.put(h, "gateprobe.on")
    hh.poll(h)
    assert.equal(2, #hh.grep(h, "^ARMED"))
    hh.remove(h, "mapsweep.on")
    hh.remove(h, "gateprobe.on")
    hh.poll(h)
    hh.put(h, "mapsweep.on")
    hh.put(h, "gateprobe.on")
    hh.poll(h)
    hh.poll(h)
    assert.same({
      "ARMED by " .. P("mapsweep.on") .. " -- current room = Atrium",
      "ARMED by " .. P("gateprobe.on") .. " -- current room = Atrium",
      "ARMED by " .. P("gateprobe.on") .. " -- current room = Atrium",
    }, hh.grep(h, "^ARMED"))
  end)

  it("never stops a running routine when its marker goes", function()
    local h = installed(function(G)
      G.AddPlayerInvulnerable = function() end
    end)
    hh.enter(h, "Atrium")
    hh.put(h, "binkprobe.on")
    hh.poll(h)
    h.run(1)
    hh.remove(h, "binkprobe.on")
    hh.poll(h)
    h.run(120)
    assert.equal(20, #hh.grep(h, "^BINK hold: boss health=nil room=Atrium$"))
  end)

  it("strips every whitespace character from marker contents", function()
    local CASES = {
      {
        marker = "quorvalerun.on",
        content = "  Vault \n",
        line = "RUN START biome=Thicket then=Vault",
      },
      { marker = "quorvalerun.on", content = " 1\n", line = "RUN START biome=Thicket then=(stay)" },
      { marker = "quorvalerun.on", content = "", line = "RUN START biome=Thicket then=(stay)" },
      { marker = "duoprobe.on", content = "1", line = "DUO probe: guid=Pellam-DuoRewards" },
      {
        marker = "duoprobe.on",
        content = "\tIvesta-Duo RewardsExtra ",
        line = "DUO probe: guid=Ivesta-DuoRewardsExtra",
      },
    }
    for _, case in ipairs(CASES) do
      local h = installed(function(G)
        G.RestartRun = function() end
      end)
      hh.enter(h, "Atrium")
      hh.put(h, case.marker, case.content)
      hh.poll(h)
      h.run(2)
      assert.same({ case.line }, hh.grep(h, "^" .. case.line:match("^%u+ %a+")), case.content)
    end
  end)

  it("names the GUID in the duo probe's armed line and no room for the install panel", function()
    local h = installed()
    hh.enter(h, "Atrium")
    hh.put(h, "duoprobe.on", "1")
    hh.put(h, "installpanel.on")
    hh.poll(h)
    assert.same({
      "ARMED by " .. P("duoprobe.on") .. " -- guid = Pellam-DuoRewards, current room = Atrium",
      "ARMED by " .. P("installpanel.on"),
    }, hh.grep(h, "^ARMED"))
  end)

  it("polls the text marker without a run and runs that probe protected too", function()
    local h = installed(function(G)
      G.TraitData = setmetatable({}, {
        __pairs = function()
          error("trait table exploded", 0)
        end,
      })
    end)
    hh.put(h, "textprobe.on")
    hh.poll(h)
    h.run(0)
    assert.same({ "ARMED by " .. P("textprobe.on") }, hh.grep(h, "^ARMED"))
    assert.truthy(h.fake.has_line("TEXT probe failed: trait table exploded"))
    assert.same({}, h.thread_errors)
  end)

  it("logs a poll that raises a few times and always calls the frame function", function()
    local h = installed()
    h.G.CurrentRun = { CurrentRoom = { Name = { "not text" } } }
    hh.put(h, "boonprobe.on")
    for _ = 1, 5 do
      hh.poll(h)
    end
    assert.equal(600, h.frames)
    local failures = hh.grep(h, "^poll failed: ")
    assert.equal(3, #failures)
    assert.truthy(failures[3]:find("%(further poll failures not logged%)$"))
    -- The room name is text again: the marker was never marked started, so it fires now.
    h.G.CurrentRun.CurrentRoom.Name = "Atrium"
    hh.poll(h)
    assert.same(
      { "ARMED by " .. P("boonprobe.on") .. " -- current room = Atrium" },
      hh.grep(h, "^ARMED")
    )
  end)

  it("calls the frame function when the thread starter raises", function()
    local h = installed()
    hh.enter(h, "Atrium")
    h.G.StartThread = function()
      error("no threads today", 0)
    end
    hh.put(h, "gateprobe.on")
    assert.same({ 1, "frame" }, {
      (function()
        local r
        for _ = 1, 120 do
          r = table.pack(h.G.OnHostFrame(1))
        end
        return table.unpack(r, 1, r.n)
      end)(),
    })
    assert.same({ "poll failed: no threads today" }, hh.grep(h, "^poll failed"))
  end)
end)
