-- The room census and the card-screen probe: who is placed in the current room, does the card
-- plugin's card-art package resolve, and does the card screen open from the hub's altar.
--
-- ctx consumed: host (harness globals, fields, values), packages, plugins (cards).
-- Members: census_text, census, card_screen_probe.
local ctx, H = ...
local roles, F, V = ctx.host.globals, ctx.host.fields, ctx.host.values
local packages = ctx.packages
local type, tostring, pcall, pairs = type, tostring, pcall, pairs
local format, sort, concat = string.format, table.sort, table.concat

local CENSUS_BYTES = 900
local HOLD = 25

local M = {}

local function active_obstacles()
  local state = H.global("map_state")
  local active = type(state) == "table" and state[F.active_obstacles] or nil
  return type(active) == "table" and active or nil
end

-- "name" or "namexN" per distinct name, sorted, joined, cut to its first 900 bytes.
function M.census_text(counts)
  local items = {}
  for name, n in pairs(counts) do
    items[#items + 1] = n > 1 and (name .. "x" .. n) or name
  end
  sort(items)
  return concat(items, ", "):sub(1, CENSUS_BYTES)
end

function M.census()
  local active = active_obstacles()
  if not active then
    H.log("NPC: no " .. roles.map_state .. "." .. F.active_obstacles .. " -- not in a room")
    return
  end
  local total, counts, shopkeeper = 0, {}, {}
  for _, obstacle in pairs(active) do
    total = total + 1
    local name = type(obstacle) == "table" and obstacle[F.name] or nil
    if type(name) == "string" then
      counts[name] = (counts[name] or 0) + 1
      if name:find(V.shopkeeper, 1, true) then
        shopkeeper[#shopkeeper + 1] = name
      end
    end
  end
  sort(shopkeeper)
  H.log(
    format(
      "NPC: room=%s  %d active obstacle(s); %s-named: %s",
      tostring(H.room_name()),
      total,
      V.shopkeeper,
      #shopkeeper > 0 and concat(shopkeeper, ", ") or "NONE"
    )
  )
  H.log("NPC:   " .. M.census_text(counts))
end

-- The walk comes first: a fixed object id goes stale when the host's content is updated.
local function find_altar(opener_name)
  local active = active_obstacles()
  if not active then
    return nil
  end
  for key, obstacle in pairs(active) do
    if
      type(obstacle) == "table"
      and (obstacle[F.used_function] == opener_name or obstacle[F.use_text] == V.altar_use_text)
    then
      H.log(
        format(
          "FLIP: altar found, %s=%s Name=%s",
          F.object_id,
          tostring(obstacle[F.object_id] or key),
          tostring(obstacle[F.name])
        )
      )
      return obstacle
    end
  end
  local fallback = active[V.altar_fallback_id]
  if fallback ~= nil then
    H.log(format("FLIP: altar found by %s %d fallback", F.object_id, V.altar_fallback_id))
  end
  return fallback
end

local function load_art()
  local loader = H.global("package_loader")
  if type(loader) ~= "function" then
    return
  end
  local art = ctx.plugins.cards.art_package
  local ok, err = pcall(loader, { [packages.single] = art, [packages.missing_ok] = true })
  H.log(format("FLIP %s %s ok=%s%s", roles.package_loader, art, tostring(ok), H.err_part(ok, err)))
end

function M.card_screen_probe()
  local cok, cerr = pcall(M.census)
  if not cok then
    H.log("NPC: census failed: " .. tostring(cerr))
  end
  load_art()
  local opener = H.global("card_screen_opener")
  if type(opener) ~= "function" then
    H.log(
      format(
        "FLIP: %s is %s -- cannot open the %s screen",
        roles.card_screen_opener,
        type(opener),
        V.card_screen
      )
    )
    return
  end
  local altar = find_altar(roles.card_screen_opener)
  if altar == nil then
    H.log(
      format(
        "FLIP: no %s in this room -- open the %s screen from the %s, or arm this probe there",
        V.altar,
        V.card_screen,
        V.hub
      )
    )
    return
  end
  -- The altar itself: the screen reads its object id on the way in.
  local ok, err = pcall(opener, altar, {})
  if ok then
    H.log("FLIP: " .. roles.card_screen_opener .. " ok=true -- holding 25 s for a screencap")
    H.wait(HOLD)
  else
    H.log("FLIP: " .. roles.card_screen_opener .. " ok=false err=" .. tostring(err))
  end
end

return M
