-- The example plugins through the real loader: every base plugin and the two optional examples
-- load, the host's own scripts run between the halves, and the late half proves the chain.
local rig = require("tests.lua.support.plugins_rig")

local CONTENT = { "Game/Fonts.sjson", "Game/Units/Allies.sjson" }
local OPTIONAL = { rig.guid("reward_api"), rig.guid("keepsake_ext") }

local function launch(opts)
  opts = opts or {}
  local st = rig.state({
    content = CONTENT,
    enabled = opts.enabled or (table.concat(OPTIONAL, "\n") .. "\n"),
    files = opts.files,
  })
  local L = rig.loader(st)
  assert.is_true(L.run_early())
  st.early_lines = #st.fake.lines
  -- The host evaluates its scripts between the halves; its room script defines the audio-state
  -- initialiser, the self-test's wrap target.
  local scheduled = {}
  st.host.ScheduleThread = function(_, ...)
    scheduled[#scheduled + 1] = { ... }
  end
  rig.run_host_script(st, "Main.lua")
  rig.run_host_script(st, "RoomLogic.lua")
  st.late = L.run_late()
  st.scheduled = scheduled
  return st
end

describe("the example plugins through the loader", function()
  local st = launch()
  local fake, host, rom = st.fake, st.host, st.rom

  it("loads every base plugin and both optional examples", function()
    local rows = 0
    for _, row in ipairs(st.L._state.ORDER) do
      if not row.optional or row.guid == OPTIONAL[1] or row.guid == OPTIONAL[2] then
        rows = rows + 1
        local line = "[info] plugin " .. row.guid .. " " .. row.version .. " loaded"
        assert.is_true(fake.has_line(line), line)
      end
    end
    assert.are.equal(9, rows)
    assert.is_truthy(fake.find_line("^%[info%] plugins: 9 loaded, 0 failed, %d+ not staged$"))
    assert.is_nil(fake.find_line("^%[error%]"))
  end)

  it(
    "puts the mod-utility library into the host globals at the main script's pre-import",
    function()
      local mu = host.ModKit
      assert.are.equal("table", type(mu))
      assert.are.equal("table", type(getmetatable(mu.Path.Wrap)))
      assert.are.equal("function", type(getmetatable(mu.Mod.Register).__call))
      -- A registered mod is reached through the index hook, not as a raw global.
      assert.are.equal(mu.Mods.Q2ModsSelfTest, host.Q2ModsSelfTest)
      assert.is_nil(rawget(host, "Q2ModsSelfTest"))
    end
  )

  it("passes the self-test and the chain report", function()
    assert.is_true(st.late)
    assert.is_true(
      fake.has_line("[info] selftest: wrap in place on SetupAudioState through ModKit")
    )
    assert.is_true(
      fake.has_line("[info] selftest: sjson identity hook registered on /content/Game/Fonts.sjson")
    )
    local size = #fake.files["/content/Game/Fonts.sjson"]
    assert.is_true(
      fake.has_line(
        string.format(
          "[info] sjson fidelity on Game/Fonts.sjson: original %d B, re-encoded %d B, byte-identical=true",
          size,
          size
        )
      )
    )
    host.RoomData.SelfTestRoom = { Ambience = "hum" }
    assert.are.same({}, { host.SetupAudioState("SelfTestRoom") })
    assert.are.same({ Room = "SelfTestRoom", Ambience = "hum" }, host.AudioState)
    assert.is_truthy(fake.find_line("^%[info%] selftest: wrapped SetupAudioState fired"))
  end)

  it("replays the import-event library's early registration to the host's registrar", function()
    assert.is_true(fake.has_line("[info] mods: replayed 1 queued OnAnyLoad registration(s)"))
    assert.are.equal(1, #host.AnyLoadCallbacks)
    local seen = {}
    rom.mods[rig.guid("import_events")].on_any_load(function(room)
      seen[#seen + 1] = room.Name
    end)
    host.RunAnyLoadCallbacks("Vault")
    assert.are.same({ "Vault" }, seen)
  end)

  it("wraps a function the room script defines after the map-state initialiser", function()
    local ext = rom.mods[OPTIONAL[2]]
    assert.is_true(fake.has_line("[info] " .. OPTIONAL[2] .. ": wrapped StartRoomTransition"))
    host.StartRoomTransition("Corridor")
    assert.are.same({ "Corridor" }, ext.transitions)
    assert.are.equal(1, #st.scheduled)
    assert.are.same({ "Corridor" }, st.scheduled[1])
    assert.is_true(fake.has_line("[info] " .. OPTIONAL[2] .. ": room transition #1 to Corridor"))
  end)

  it("bakes the SJSON patch and writes the changed setting back", function()
    local cache = "/mods/plugins_data/_sjson_cache/"
    local baked = fake.files[cache .. "Game__Units__Allies.sjson"]
    local original = fake.files["/content/Game/Units/Allies.sjson"]
    assert.are.equal((original:gsub("Health = 100", "Health = 150")), baked)
    assert.are.equal(
      cache .. "Game__Units__Allies.sjson",
      fake.redirects["/content/Game/Units/Allies.sjson"]
    )
    assert.are.equal(
      fake.files["/content/Game/Fonts.sjson"],
      fake.files[cache .. "Game__Fonts.sjson"]
    )

    local cfg = fake.files["/mods/config/" .. OPTIONAL[1] .. ".cfg"]
    assert.are.equal(
      "[Hero]\n# The hero's health, written into the unit data\nHealth = 150\n\n[Stats]\nLoads = 1\n\n",
      cfg
    )
    assert.is_truthy(
      fake.find_line("^%[info%] config: flushed %d+ changed config file%(s%) to disk$")
    )
  end)

  it("gives the environment library's exports through the registry and its alias", function()
    local envkit = rom.mods[rig.guid("env")]
    local alias = rom.mods[rig.guid("env_alias")]
    assert.are.equal("function", type(envkit.import))
    assert.are.equal(envkit, envkit.exports_of(rig.guid("env")))
    assert.are.equal(envkit, alias.exports_of(rig.guid("env")))
    assert.is_true(
      fake.has_line(
        "[warn] "
          .. rig.guid("env_alias")
          .. ".exports_of is deprecated; use "
          .. rig.guid("env")
          .. ".exports_of"
      )
    )
  end)
end)

describe("the example plugins with only the base set enabled", function()
  it("load, prove the chain and leave the room script unwrapped", function()
    local st = launch({ enabled = "" })
    assert.is_true(st.late)
    assert.is_truthy(st.fake.find_line("^%[info%] plugins: 7 loaded, 0 failed, %d+ not staged$"))
    assert.is_nil(st.fake.find_line("^%[error%]"))
    assert.is_nil(st.host.ModKit.Path.Wrap.wraps[2])
    assert.are.equal("SetupAudioState", st.host.ModKit.Path.Wrap.wraps[1].path)
  end)

  it("keep the settings in config/<GUID>.cfg across launches", function()
    local first = launch()
    local cfg_path = "/mods/config/" .. OPTIONAL[1] .. ".cfg"
    local saved = first.fake.files[cfg_path]
    local second = launch({ files = { [cfg_path] = (saved:gsub("Health = 150", "Health = 175")) } })
    assert.are.equal(2, second.rom.mods[OPTIONAL[1]].settings.Stats.Loads)
    assert.are.equal(175, second.rom.mods[OPTIONAL[1]].settings.Hero.Health)
    assert.is_truthy(
      second.fake.files["/mods/plugins_data/_sjson_cache/Game__Units__Allies.sjson"]:find(
        "Health = 175"
      )
    )
  end)
end)
