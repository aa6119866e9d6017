-- The text probe and the card pricing report: does the host's text table hold an entry for each
-- trait of each optional plugin, against base-game controls and, when a canary file has been
-- staged, where the table stops; and which pricing table the card plugin chose. No waits, so the
-- probe also runs on the script-loading thread at install.
--
-- ctx consumed: host (harness globals, fields), plugins (favours, cards), names.
-- Members: lookup, resolves, canary_ids, pricing_report, text_probe.
local ctx, H = ...
local roles, F = ctx.host.globals, ctx.host.fields
local cards, favours = ctx.plugins.cards, ctx.plugins.favours
local type, tostring, pcall, ipairs, pairs = type, tostring, pcall, ipairs, pairs
local format, sort, concat, min = string.format, table.sort, table.concat, math.min

local CANARIES = 128
local SAMPLES = 3
local MISSES = 10

local M = {}

-- The display-name query's answer, or nil when it is missing or raises.
function M.lookup(id)
  local query = H.global("display_name")
  if type(query) ~= "function" then
    return nil
  end
  local ok, value = pcall(query, id)
  if ok then
    return value
  end
  return nil
end

-- The host answers an unknown id with the id itself or "": exactly the raw id on screen.
function M.resolves(id)
  local value = M.lookup(id)
  return value ~= nil and value ~= "" and value ~= id
end

function M.canary_ids()
  local ids = {}
  for i = 1, CANARIES do
    ids[i] = format("Q2Canary%04d", i)
  end
  return ids
end

local function cost_branch(cost)
  if cost[cards.prequel_resource] ~= nil then
    return cards.prequel_pricing .. " " .. cards.prequel_resources_note
  elseif cost[cards.base_resource] ~= nil then
    return cards.base_pricing .. " (vanilla resources)"
  end
  return "UNKNOWN"
end

function M.pricing_report()
  local table_ = H.global("card_table")
  if type(table_) ~= "table" then
    H.log("FLIP: no " .. roles.card_table .. " -- skipping")
    return
  end
  local count, flipped = 0, 0
  for _, card in pairs(table_) do
    count = count + 1
    if type(card) == "table" and card[F.flipped] then
      flipped = flipped + 1
    end
  end
  local key = cards.test_card
  local card = table_[key]
  if type(card) ~= "table" then
    H.log(
      format(
        "FLIP: %d card(s), %d flipped, but %s is absent -- mod not loaded?",
        count,
        flipped,
        key
      )
    )
    return
  end
  local cost = type(card[F.resource_cost]) == "table" and card[F.resource_cost] or {}
  H.log(
    format("FLIP: %d card(s), %d flipped; %s branch = %s", count, flipped, key, cost_branch(cost))
  )
  local names = {}
  for name in pairs(cost) do
    names[#names + 1] = tostring(name)
  end
  sort(names)
  H.log("FLIP:   " .. key .. "." .. F.resource_cost .. " = {" .. concat(names, ", ") .. "}")
end

local function samples(keys, fmt)
  for i = 1, min(#keys, SAMPLES) do
    H.log(format(fmt, keys[i], tostring(M.lookup(keys[i]))))
  end
end

local function controls(traits)
  local all, keys = 0, {}
  for key in pairs(traits) do
    all = all + 1
    if type(key) == "string" and not key:find("-", 1, true) then
      keys[#keys + 1] = key
    end
  end
  sort(keys)
  H.log(format("TEXT: %s holds %d keys, %d of them vanilla-shaped", roles.trait_table, all, #keys))
  local resolved = 0
  for _, key in ipairs(keys) do
    resolved = resolved + (M.resolves(key) and 1 or 0)
  end
  H.log(format("TEXT control: %d vanilla trait(s) resolved, %d RAW", resolved, #keys - resolved))
  samples(keys, "TEXT   control %s -> %s")
end

local function canaries()
  local resolved, last = 0, 0
  local ids = M.canary_ids()
  for i, id in ipairs(ids) do
    if M.resolves(id) then
      resolved, last = resolved + 1, i
    end
  end
  if resolved == 0 then
    return
  end
  H.log(format("TEXT canary: %d/%d resolved, last resolving = #%d", resolved, CANARIES, last))
  local misses = {}
  for i, id in ipairs(ids) do
    if #misses < MISSES and not M.resolves(id) then
      misses[#misses + 1] = tostring(i)
    end
  end
  H.log("TEXT canary misses: " .. concat(misses, ","))
end

-- One prefix's keys of `t`: counts, the first raw key, and samples.
local function prefix_line(t, prefix, what)
  local keys = H.prefixed_keys(t, prefix)
  local resolved, first_miss = 0, nil
  for _, key in ipairs(keys) do
    if M.resolves(key) then
      resolved = resolved + 1
    else
      first_miss = first_miss or key
    end
  end
  H.log(
    format(
      "TEXT %-26s %3d %s: %d resolved, %d RAW%s",
      prefix,
      #keys,
      what,
      resolved,
      #keys - resolved,
      first_miss and (" (first miss: " .. first_miss .. ")") or ""
    )
  )
  samples(keys, "TEXT   %s -> %s")
end

local function trait_prefixes()
  local duo = H.duo_guids()
  return { duo[1] .. "-", duo[2] .. "-", favours.trait_prefix, cards.trait_prefix }
end

function M.text_probe()
  local query, traits = H.global("display_name"), H.global("trait_table")
  H.log(
    format(
      "TEXT probe: %s=%s, %s=%s",
      roles.display_name,
      type(query),
      roles.trait_table,
      type(traits)
    )
  )
  H.log(
    format(
      "TEXT dead-hook: %s=%s (control: %s=%s)",
      roles.dead_hook,
      H.kind(H.global("dead_hook")),
      roles.control_hook,
      H.kind(H.global("control_hook"))
    )
  )
  local ok, err = pcall(M.pricing_report)
  if not ok then
    H.log("FLIP: pricing report failed: " .. tostring(err))
  end
  if type(traits) ~= "table" then
    H.log("TEXT: no " .. roles.trait_table .. " -- nothing to check")
    return
  end
  controls(traits)
  canaries()
  for _, prefix in ipairs(trait_prefixes()) do
    prefix_line(traits, prefix, "trait(s)")
  end
  local upgrades = H.global("world_upgrades")
  if type(upgrades) ~= "table" then
    H.log("TEXT: no " .. roles.world_upgrades .. " -- skipping the incantation sweep")
    return
  end
  prefix_line(upgrades, favours.trait_prefix .. "-", "incantation(s)")
end

return M
