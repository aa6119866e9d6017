-- The prequel run start and the boon probe: a real modded run, optionally chained into a named
-- room, then that room's fight cleared through the host's own death path, its exits, its shop
-- wares and three gods' boons put in front of the camera.
--
-- ctx consumed: host (harness globals, fields, values), prequel (modded_run_flag), names, lines.
-- Members: run_start, boon_probe, create_loot, open_menu.
local ctx, H = ...
local roles, F, V = ctx.host.globals, ctx.host.fields, ctx.host.values
local names = ctx.names
local LINES = ctx.lines
local type, tostring, pcall, ipairs, pairs = type, tostring, pcall, ipairs, pairs
local format = string.format

local M = {}

local function run_state_line(label)
  return format(
    "%s room=%s modded=%s %s=%d",
    label,
    tostring(H.room_name()),
    H.modded(),
    roles.live_enemies,
    H.enemy_count()
  )
end

-- The two steps with which the host leaves a room through a door, without its presentation.
local function chain_into(room_name)
  local data = H.global("room_table")[room_name]
  local room = H.global("room_creator")(data, {})
  H.run_state()[F.current_room] = room
  H.global("map_loader")(room_name, { [F.reset_videos] = true })
end

function M.run_start(room_name)
  H.wait(1.0)
  H.log("RUN START biome=" .. V.first_region .. " then=" .. (room_name or "(stay)"))
  -- Never handed the room: the plugin marks a run as its own only when the host picks the room.
  local ok, err = pcall(H.global("run_restarter"), { [F.run_region] = V.first_region })
  if not ok then
    H.log(format(LINES.mapsweep_run_failed, LINES.mapsweep_run_steps.start, tostring(err)))
    return
  end
  if room_name then
    H.wait(6.0)
    H.log("RUN CHAIN -> " .. room_name .. " (modded=" .. H.modded() .. ")")
    local cok, cerr = pcall(chain_into, room_name)
    if not cok then
      H.log(format(LINES.mapsweep_run_failed, LINES.mapsweep_run_steps.chain, tostring(cerr)))
    end
  end
  for _ = 1, 10 do
    H.wait(3.0)
    H.log(run_state_line("RUN STATE"))
  end
end

-- Kills through the engine's death path until the room is empty; the copy is taken because a
-- kill removes its victim from the table being walked.
local function clear_encounter()
  for pass = 1, 40 do
    local n = H.enemy_count()
    if n == 0 and pass > 3 then
      break
    end
    local kill = H.global("kill")
    if n > 0 and type(kill) == "function" then
      local victims = {}
      for _, enemy in pairs(H.global("live_enemies")) do
        victims[#victims + 1] = enemy
      end
      for _, enemy in ipairs(victims) do
        pcall(kill, enemy)
      end
    end
    H.wait(1.0)
  end
end

local function log_exits(room)
  local exits = type(room) == "table" and room[F.exits]
  if type(exits) ~= "table" then
    return
  end
  for _, exit in pairs(exits) do
    local behind = type(exit) == "table" and exit[F.exit_room]
    behind = type(behind) == "table" and behind or {}
    H.log(
      format(
        "BOON exit id=%s -> room=%s reward=%s",
        tostring(type(exit) == "table" and exit[F.object_id]),
        tostring(behind[F.room_name]),
        tostring(behind[F.reward_type])
      )
    )
  end
end

local function placed_wares(room)
  local shop = room[F.shop]
  return type(shop) == "table" and shop[F.placed_wares] or nil
end

local function show_wares(wares)
  local loot = H.global("loot_objects")
  for i, ware in ipairs(wares) do
    local id = type(ware) == "table" and ware[F.object_id] or nil
    local record = type(loot) == "table" and id ~= nil and loot[id] or nil
    H.log(
      format(
        "BOON shop item %d: id=%s name=%s",
        i,
        tostring(id),
        tostring(type(record) == "table" and record[F.name] or nil)
      )
    )
  end
  H.log(format("BOON shop: %d ware(s) in the world", #wares))
  local teleport, hero = H.global("teleport"), H.hero_id()
  local first = type(wares[1]) == "table" and wares[1][F.object_id] or nil
  if first ~= nil and type(teleport) == "function" and hero ~= nil then
    pcall(teleport, {
      [F.teleport_id] = hero,
      [F.teleport_dest] = first,
      [F.teleport_offset] = 150,
    })
    H.wait(2.0)
    H.log("BOON shop: hero teleported onto ware 1 -- screencap-ready for 8s")
    H.wait(8.0)
  end
end

local function visit_shop(room)
  if room[F.shop_name] == nil and room[F.shop] == nil then
    return
  end
  local spawner = H.global("store_spawner")
  if type(spawner) == "function" and type(placed_wares(room)) ~= "table" then
    local ok = pcall(spawner, room, {})
    H.log("BOON shop: " .. roles.store_spawner .. " ok=" .. tostring(ok))
    H.wait(1.0)
  end
  local wares = placed_wares(room)
  if type(wares) == "table" then
    show_wares(wares)
  else
    H.log("BOON shop: no " .. F.placed_wares .. " table")
  end
end

-- The loot creator as a room's reward would call it, at the hero (no spawn point without one).
function M.create_loot(name, label)
  local ok, loot = pcall(H.global("loot_creator"), {
    [F.loot_name] = name,
    [F.loot_auto_load] = true,
    [F.loot_no_block] = true,
    [F.loot_spawn_at] = H.hero_id(),
  })
  local made = ok and type(loot) == "table"
  H.log(
    format(
      "%s %s %s ok=%s id=%s",
      label,
      roles.loot_creator,
      name,
      tostring(ok),
      tostring(made and loot[F.object_id])
    )
  )
  return made and loot or nil
end

-- The opener blocks until the menu closes, so it gets a thread of its own.
function M.open_menu(loot, label)
  H.start_thread(function()
    local ok, err = pcall(H.global("upgrade_menu"), loot, {})
    H.log(label .. " menu closed ok=" .. tostring(ok) .. H.err_part(ok, err))
  end)
end

local function spawn_boons()
  local first, first_name
  for _, name in ipairs(V.boon_loots) do
    local loot = M.create_loot(name, "BOON")
    if loot and not first then
      first, first_name = loot, loot[F.name] or name
    end
    H.wait(1.5)
  end
  return first, first_name
end

function M.boon_probe()
  H.wait(1.0)
  H.log(run_state_line("BOON begin"))
  local on = H.global("invulnerable_on")
  if type(on) == "function" then
    H.log("BOON invulnerable=" .. tostring((pcall(on, names.reasons.boon))))
  end
  clear_encounter()
  H.log(format("BOON encounter cleared, %s=%d", roles.live_enemies, H.enemy_count()))
  local room = H.current_room()
  log_exits(room)
  if type(room) == "table" then
    visit_shop(room)
  end
  local loot, loot_name = spawn_boons()
  H.log("BOON orbs spawned -- world is screencap-ready for the next 8s")
  H.wait(8.0)
  if loot and type(H.global("upgrade_menu")) == "function" then
    H.log("BOON opening the upgrade-choice menu for " .. tostring(loot_name))
    M.open_menu(loot, "BOON")
  else
    H.log("BOON no loot to open a menu on")
  end
end

return M
