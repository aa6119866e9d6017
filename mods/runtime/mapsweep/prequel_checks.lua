-- The video probe, the gate probe and the install-panel raise: does a redirected video ever get
-- opened, why is the prequel plugin's run-start gate locked or missing, and does its install
-- panel come up and go away again.
--
-- ctx consumed: G, host (harness globals, fields, values), prequel (guid, gate, install fields,
--   install_screens), plugins (modutil registry tables), names (reasons).
-- Members: video_probe, gate_probe, panel_raise, quote, mod_routes.
local ctx, H = ...
local G, prequel, modutil = ctx.G, ctx.prequel, ctx.plugins.modutil
local roles, F, V = ctx.host.globals, ctx.host.fields, ctx.host.values
local reason = ctx.names.reasons.video
local type, tostring, pcall, ipairs, pairs, rawget = type, tostring, pcall, ipairs, pairs, rawget
local format, sort, concat = string.format, table.sort, table.concat

local M = {}

local function log_enemies()
  local enemies = H.global("live_enemies")
  if type(enemies) ~= "table" then
    return
  end
  local seen = {}
  for id, enemy in pairs(enemies) do
    enemy = type(enemy) == "table" and enemy or {}
    local name = enemy[F.name]
    if not seen[tostring(name)] then
      seen[tostring(name)] = true
      H.log(
        format(
          "BINK enemy %s id=%s health=%s",
          tostring(name),
          tostring(enemy[F.object_id] or id),
          tostring(enemy[F.health])
        )
      )
    end
  end
end

local function boss_health()
  local enemies = H.global("live_enemies")
  local boss = type(enemies) == "table" and enemies[V.boss_object_id] or nil
  return tostring(type(boss) == "table" and boss[F.health] or nil)
end

-- Keeps the player alive for a minute while the boss animates, then leaves them as found.
local function hold_on_boss()
  local on = H.global("invulnerable_on")
  if type(on) ~= "function" then
    return
  end
  H.log("BINK invulnerable=" .. tostring((pcall(on, reason))))
  for _ = 1, 20 do
    H.wait(3.0)
    H.log(format("BINK hold: boss health=%s room=%s", boss_health(), tostring(H.room_name())))
  end
  local off = H.global("invulnerable_off")
  if type(off) == "function" then
    H.log("BINK vulnerable=" .. tostring((pcall(off, reason))))
  end
end

function M.video_probe()
  H.wait(0.5)
  local pre = H.global("video_preloader")
  H.log(
    format(
      "BINK probe: %s=%s %s=%s %s=%s",
      roles.video_preloader,
      type(pre),
      roles.video_loader,
      type(H.global("video_loader")),
      roles.video_player,
      type(H.global("video_player"))
    )
  )
  if type(pre) == "function" then
    for _, video in ipairs(V.videos) do
      local ok, err = pcall(pre, { video })
      H.log(
        format(
          "BINK %s %s ok=%s%s",
          roles.video_preloader,
          video,
          tostring(ok),
          H.err_part(ok, err)
        )
      )
      H.wait(1.0)
    end
  end
  local room = H.current_room()
  local encounter = type(room) == "table" and room[F.encounter] or nil
  H.log(
    format(
      "BINK room=%s encounter=%s",
      tostring(H.room_name()),
      tostring(type(encounter) == "table" and encounter[F.name] or nil)
    )
  )
  log_enemies()
  hold_on_boss()
end

-- A recorded reason as a quoted string, escaped so one log line stays one line.
function M.quote(value)
  local escaped = tostring(value):gsub('[%c"\\]', function(c)
    if c == "\n" then
      return "\\n"
    elseif c == '"' or c == "\\" then
      return "\\" .. c
    end
    return format("\\%03d", c:byte())
  end)
  return '"' .. escaped .. '"'
end

-- The four routes to the plugin's mod table, in order: label and what is found there.
function M.mod_routes()
  local kit = G[modutil.global]
  local function registry(name)
    local t = type(kit) == "table" and kit[name] or nil
    return type(t) == "table" and t[prequel.guid] or nil
  end
  return {
    { label = modutil.mods, value = registry(modutil.mods) },
    { label = modutil.mod_data, value = registry(modutil.mod_data) },
    { label = "_G[guid]", value = rawget(G, prequel.guid) },
    { label = "_G[guid] (indexed)", value = G[prequel.guid] },
  }
end

local function gate_flags()
  local mod
  for _, route in ipairs(M.mod_routes()) do
    if route.label ~= "_G[guid] (indexed)" and type(route.value) == "table" then
      mod = route.value
      break
    end
  end
  if not mod then
    H.log("GATE mod table not reachable -- cannot read " .. prequel.install_valid_field)
    return
  end
  local hidden = mod[prequel.hidden_config_field]
  local hidden_flag = type(hidden) == "table" and tostring(hidden[prequel.install_valid_field])
    or "n/a"
  H.log(
    format(
      "GATE %s=%s (mod table) %s=%s",
      prequel.install_valid_field,
      tostring(mod[prequel.install_valid_field]),
      prequel.hidden_config_field,
      hidden_flag
    )
  )
  if type(hidden) == "table" then
    H.log("GATE " .. prequel.fail_reason_field .. "=" .. M.quote(hidden[prequel.fail_reason_field]))
  end
end

local function gate_ids(name)
  local query = H.global("group_query")
  if type(query) ~= "function" then
    return {}
  end
  local ok, ids = pcall(query, name)
  return ok and type(ids) == "table" and ids or {}
end

local function gate_obstacle(name)
  local obstacles = H.global("obstacle_table")
  local held = type(obstacles) == "table" and obstacles[name] ~= nil
  local ids = gate_ids(name)
  H.log(
    format(
      "GATE %s: %s=%s %s=%d",
      name,
      roles.obstacle_table,
      tostring(held),
      roles.group_query,
      #ids
    )
  )
  local usable = H.global("usability")
  for _, id in ipairs(ids) do
    local answer = "n/a"
    if type(usable) == "function" then
      local ok, value = pcall(usable, id)
      answer = ok and tostring(value) or "n/a"
    end
    H.log(format("GATE   id=%s %s=%s", tostring(id), roles.usability, answer))
  end
end

local function door_like()
  local state = H.global("map_state")
  local active = type(state) == "table" and state[F.active_obstacles] or nil
  if type(active) ~= "table" then
    return
  end
  local count, found = 0, {}
  for _, obstacle in pairs(active) do
    count = count + 1
    local name = type(obstacle) == "table" and obstacle[F.name] or nil
    if
      type(name) == "string"
      and (
        name:find("Door", 1, true)
        or name:find("RunStart", 1, true)
        or name:find(V.gate_deity, 1, true)
      )
    then
      found[#found + 1] = name
    end
  end
  sort(found)
  H.log(
    format(
      "GATE %d active obstacle(s); door-like: %s",
      count,
      #found > 0 and concat(found, ", ") or "NONE"
    )
  )
end

function M.gate_probe()
  H.wait(0.5)
  H.log("GATE room=" .. tostring(H.room_name()))
  gate_flags()
  local gate = prequel.gate
  for _, name in ipairs({ gate.namespace .. "." .. gate.name, gate.namespace .. gate.name }) do
    gate_obstacle(name)
  end
  door_like()
end

-- Blocks until the panel is closed; started in its own thread by the poll.
function M.panel_raise()
  local opener_key = prequel.install_opener
  local routes, chosen = M.mod_routes(), nil
  for _, route in ipairs(routes) do
    if type(route.value) == "table" and route.value[opener_key] ~= nil then
      chosen = route
      break
    end
  end
  if not chosen then
    local items = {}
    for i, route in ipairs(routes) do
      items[i] = route.label .. "=" .. type(route.value)
    end
    H.log("PANEL: " .. opener_key .. " not reachable (" .. concat(items, " ") .. ")")
    return
  end
  H.log("PANEL: reached the mod table via " .. chosen.label)
  H.log("PANEL: raising " .. prequel.install_screens[1])
  local ok, err = pcall(chosen.value[opener_key], { [prequel.install_valid_field] = true })
  H.log("PANEL: " .. opener_key .. " returned ok=" .. tostring(ok) .. H.err_part(ok, err))
end

return M
