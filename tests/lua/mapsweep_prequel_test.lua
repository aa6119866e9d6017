local hh = require("tests.lua.support.mapsweep_rig")

local run = hh.routine

describe("mapsweep: prequel run start", function()
  it("stays in the first room: no chain lines, ten state samples", function()
    local h, lines = run("run_start", {
      setup = function(G)
        G.RestartRun = function(opts)
          G.CurrentRun = { CurrentRoom = { Name = "Thicket01" }, QV1_ModdedRun = true }
          G.ActiveEnemies = { { Name = "Shade" }, { Name = "Wisp" } }
          G.restart_args = opts
        end
      end,
    })
    assert.same({ StartingRegion = "Thicket" }, h.G.restart_args)
    assert.equal("RUN START biome=Thicket then=(stay)", lines[1])
    assert.same({}, hh.grep(h, "^RUN CHAIN"))
    local states = hh.grep(h, "^RUN STATE")
    assert.equal(10, #states)
    assert.equal("RUN STATE room=Thicket01 modded=true ActiveEnemies=2", states[10])
  end)

  it(
    "logs a failed chain and still samples ten times; a failed restart ends the routine",
    function()
      local h, chain = run("run_start", {
        args = { "Vault" },
        setup = function(G)
          G.RestartRun = function() end
          G.RoomData = {}
          G.CreateRoom = function()
            error("no encounter", 0)
          end
        end,
      })
      assert.same({
        "RUN START biome=Thicket then=Vault",
        "RUN CHAIN -> Vault (modded=nil)",
        "RUN CHAIN FAILED: no encounter",
      }, { table.unpack(chain, 1, 3) })
      assert.equal(10, #hh.grep(h, "^RUN STATE"))

      local _, lines = run("run_start", {
        setup = function(G)
          G.RestartRun = function()
            error("no save slot", 0)
          end
        end,
      })
      assert.same(
        { "RUN START biome=Thicket then=(stay)", "RUN START FAILED: no save slot" },
        lines
      )
    end
  )

  it("chains into the named room the way a door does", function()
    local h = run("run_start", {
      args = { "Vault" },
      setup = function(G, host)
        G.RestartRun = function() end
        G.RoomData = { Vault = { Encounter = "Ambush" } }
        G.CreateRoom = function(data, opts)
          return { Name = "Vault", From = data, Opts = opts }
        end
        G.LoadMap = function(name, opts)
          host.map_loads[#host.map_loads + 1] = { name, opts }
        end
      end,
    })
    assert.same(
      { Name = "Vault", From = { Encounter = "Ambush" }, Opts = {} },
      h.G.CurrentRun.CurrentRoom
    )
    assert.same({ { "Vault", { ResetVideos = true } } }, h.map_loads)
  end)
end)

describe("mapsweep: boon probe", function()
  local function probe_host(extra)
    return function(G)
      G.AddPlayerInvulnerable = function(flag)
        G.invulnerable = flag
      end
      G.CreateLoot = function(args)
        return { Name = args.Name, ObjectId = 900 + #args.Name, Args = args }
      end
      G.OpenUpgradeChoiceMenu = function()
        G.menu_opened = true
      end
      if extra then
        extra(G)
      end
    end
  end

  it("in a room without enemies waits three seconds, then exits and boons", function()
    local h = run("boon_probe", { setup = probe_host() })
    assert.equal("BOON begin room=Atrium modded=nil ActiveEnemies=0", hh.grep(h, "^BOON begin")[1])
    assert.equal("Q2BoonProbe", h.G.invulnerable)
    assert.same({ "BOON invulnerable=true" }, hh.grep(h, "^BOON invulnerable"))
    assert.same(
      { 1.0, 1.0, 1.0, 1.0 },
      { h.waits[1].seconds, h.waits[2].seconds, h.waits[3].seconds, h.waits[4].seconds }
    )
    assert.equal("BOON encounter cleared, ActiveEnemies=0", hh.grep(h, "^BOON encounter")[1])
    assert.same({
      "BOON CreateLoot ZephraUpgrade ok=true id=913",
      "BOON CreateLoot MordanUpgrade ok=true id=913",
      "BOON CreateLoot AuriUpgrade ok=true id=911",
    }, hh.grep(h, "^BOON CreateLoot"))
    assert.same({
      "BOON opening the upgrade-choice menu for ZephraUpgrade",
      "BOON menu closed ok=true",
    }, hh.grep(h, "menu"))
  end)

  it("kills every enemy through the kill function and lists the exits", function()
    local h = run("boon_probe", {
      setup = probe_host(function(G)
        G.ActiveEnemies = { [11] = { Name = "Shade" }, [12] = { Name = "Brute" } }
        G.KillEnemy = function(enemy)
          for id, e in pairs(G.ActiveEnemies) do
            if e == enemy then
              G.ActiveEnemies[id] = nil
            end
          end
          if next(G.ActiveEnemies) == nil then
            G.CurrentRun.CurrentRoom.Exits = {
              { ObjectId = 31, Room = { Name = "Vault", RewardType = "Boon" } },
            }
          end
        end
      end),
    })
    assert.equal("BOON begin room=Atrium modded=nil ActiveEnemies=2", hh.grep(h, "^BOON begin")[1])
    assert.same({ "BOON encounter cleared, ActiveEnemies=0" }, hh.grep(h, "^BOON encounter"))
    assert.same({ "BOON exit id=31 -> room=Vault reward=Boon" }, hh.grep(h, "^BOON exit"))
  end)

  it("lists placed wares without calling the store spawner and teleports onto the first", function()
    local h = run("boon_probe", {
      setup = probe_host(function(G)
        G.PlaceShopWares = function()
          G.spawned = true
        end
        G.LootObjects = { [501] = { Name = "HealthFountain" } }
        G.Teleport = function(args)
          G.teleported = args
        end
      end),
      in_room = function(room)
        room.Store = { PlacedWares = { { ObjectId = 501 }, { ObjectId = 502 } } }
      end,
    })
    assert.is_nil(h.G.spawned)
    assert.same({
      "BOON shop item 1: id=501 name=HealthFountain",
      "BOON shop item 2: id=502 name=nil",
      "BOON shop: 2 ware(s) in the world",
      "BOON shop: hero teleported onto ware 1 -- screencap-ready for 8s",
    }, hh.grep(h, "^BOON shop"))
    assert.same({ Id = 7, DestinationId = 501, OffsetZ = 150 }, h.G.teleported)
  end)

  it("has the store spawner place the wares of a shop room that has none yet", function()
    local CASES = {
      {
        what = "spawner places one",
        spawner = function(room)
          room.Store = { PlacedWares = { { ObjectId = 601 } } }
        end,
        lines = {
          "BOON shop: PlaceShopWares ok=true",
          "BOON shop item 1: id=601 name=nil",
          "BOON shop: 1 ware(s) in the world",
        },
      },
      {
        what = "spawner raises",
        spawner = function()
          error("no stock", 0)
        end,
        lines = { "BOON shop: PlaceShopWares ok=false", "BOON shop: no PlacedWares table" },
      },
    }
    for _, case in ipairs(CASES) do
      local h = run("boon_probe", {
        setup = probe_host(function(G)
          G.PlaceShopWares = case.spawner
        end),
        in_room = function(room)
          room.StoreDataName = "PedlarStall"
        end,
      })
      assert.same(case.lines, hh.grep(h, "^BOON shop"), case.what)
    end
  end)

  it("has no menu when the loot creator returns no table", function()
    local h = run("boon_probe", {
      setup = probe_host(function(G)
        G.CreateLoot = function()
          return nil
        end
      end),
    })
    assert.equal(
      "BOON CreateLoot ZephraUpgrade ok=true id=false",
      hh.grep(h, "^BOON CreateLoot")[1]
    )
    assert.same({ "BOON no loot to open a menu on" }, hh.grep(h, "^BOON no loot"))
  end)
end)

describe("mapsweep: gate probe", function()
  it("reads the flags off the mod table, quotes the reason and counts ids per gate name", function()
    local h = run("gate_probe", {
      setup = function(G)
        G.ModKit = {
          Mods = {
            ["Orrin-Yorvath"] = {
              InstallValid = false,
              HiddenConfig = { InstallValid = false, InstallFailReason = 'missing "a\\b"\nline\1' },
            },
          },
        }
        G.ObstacleData = { ["Orrin.RunStartGate"] = {} }
        G.GetIdsInGroup = function(name)
          return name == "Orrin.RunStartGate" and { 40 } or {}
        end
        G.IsUsable = function()
          return false
        end
        G.MapState = {
          ActiveObstacles = {
            { Name = "ExitDoor" },
            { Name = "Fountain" },
            { Name = "VaelShrine" },
          },
        }
      end,
    })
    assert.same({
      "GATE room=Atrium",
      "GATE InstallValid=false (mod table) HiddenConfig=false",
      'GATE InstallFailReason="missing \\"a\\\\b\\"\\nline\\001"',
      "GATE Orrin.RunStartGate: ObstacleData=true GetIdsInGroup=1",
      "GATE   id=40 IsUsable=false",
      "GATE OrrinRunStartGate: ObstacleData=false GetIdsInGroup=0",
      "GATE 3 active obstacle(s); door-like: ExitDoor, VaelShrine",
    }, hh.grep(h, "^GATE"))
  end)

  it("says so when the mod table is not reachable", function()
    local h = run("gate_probe", {
      setup = function(G)
        G.GetIdsInGroup = nil
      end,
    })
    assert.same({
      "GATE room=Atrium",
      "GATE mod table not reachable -- cannot read InstallValid",
      "GATE Orrin.RunStartGate: ObstacleData=false GetIdsInGroup=0",
      "GATE OrrinRunStartGate: ObstacleData=false GetIdsInGroup=0",
    }, hh.grep(h, "^GATE"))
  end)
end)

describe("mapsweep: install-panel raise", function()
  it("lists all four routes with what it found when no table is reachable", function()
    local _, lines = run("panel_raise", {
      setup = function(G)
        G.ModKit = { Mods = { ["Orrin-Yorvath"] = { Name = "no opener" } } }
        setmetatable(G, {
          __index = function(_, key)
            return key == "Orrin-Yorvath" and "a fallback's answer" or nil
          end,
        })
      end,
    })
    assert.same({
      "PANEL: OpenInstallScreen not reachable (Mods=table ModData=nil _G[guid]=nil _G[guid] (indexed)=string)",
    }, lines)
  end)

  it("raises the success panel through the first route that has the opener", function()
    local h, lines = run("panel_raise", {
      setup = function(G)
        G["Orrin-Yorvath"] = {
          OpenInstallScreen = function(args)
            G.panel_args = args
          end,
        }
      end,
    })
    assert.same({
      "PANEL: reached the mod table via _G[guid]",
      "PANEL: raising QV1_InstallSuccess",
      "PANEL: OpenInstallScreen returned ok=true",
    }, lines)
    assert.same({ InstallValid = true }, h.G.panel_args)
  end)
end)

describe("mapsweep: video probe", function()
  it(
    "pre-loads both videos, lists enemies once per name and holds with the boss's health",
    function()
      local h = run("video_probe", {
        setup = function(G)
          G.PreloadVideos = function(list)
            if list[1] == "TitleLoop" then
              error("decoder missing", 0)
            end
          end
          G.AddPlayerInvulnerable = function() end
          G.RemovePlayerInvulnerable = function() end
          G.ActiveEnemies = { [50002] = { Name = "Warden", ObjectId = 50002, Health = 900 } }
        end,
      })
      assert.same({
        "BINK probe: PreloadVideos=function LoadVideo=nil PlayVideo=nil",
        "BINK PreloadVideos QV1_WardenIdle ok=true",
        "BINK PreloadVideos TitleLoop ok=false err=decoder missing",
        "BINK room=Atrium encounter=nil",
        "BINK enemy Warden id=50002 health=900",
        "BINK invulnerable=true",
      }, { table.unpack(hh.grep(h, "^BINK"), 1, 6) })
      assert.equal(20, #hh.grep(h, "^BINK hold: boss health=900 room=Atrium$"))
      assert.same({ "BINK vulnerable=true" }, hh.grep(h, "^BINK vulnerable"))
    end
  )
end)
