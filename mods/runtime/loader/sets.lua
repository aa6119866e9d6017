-- The pinned set and the player's enabled set. The pinned order was sorted by hand; filtering it
-- keeps it sorted, so the filter replaces the state's ORDER once and nothing downstream ever
-- re-sorts.
-- Native members used: readfile.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- what this part changes as the loader runs
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native

local pinned = ctx.modload.data(ctx.native, "runtime/pinned_set.lua")

-- Larger than any list of GUIDs a launcher writes; a bigger file is damage, not a list.
local MAX_BYTES = ctx.layout.enabled_max_bytes

P.ORDER_ALL = pinned.rows
S.ORDER = P.ORDER_ALL
P.ENABLED_FILE = ctx.layout.enabled_file
P.COMPANION_GUID = pinned.companion_guid

-- The GUID of the pinned row of a kind (see runtime/pinned_set.lua), or nil.
function P.guid_of(kind)
  for _, row in ipairs(L.ORDER_ALL) do
    if row.kind == kind then
      return row.guid
    end
  end
  return nil
end

function P.read_enabled_set()
  local path = rom.path.combine(rom.paths.Ship, L.ENABLED_FILE)
  local text = native.readfile(path)
  -- An empty file is a valid empty list; only a failed read counts as missing.
  if type(text) ~= "string" then
    return nil, "is missing or unreadable"
  end
  if #text > MAX_BYTES then
    return nil, "is unreasonably large (" .. #text .. " B)"
  end
  if text:find("\0", 1, true) then
    return nil, "contains NUL bytes"
  end
  text = rom._strip_bom(text)
  local set, count = {}, 0
  for line in text:gmatch("[^\r\n]+") do
    local hash = line:find("#", 1, true)
    if hash then
      line = line:sub(1, hash - 1)
    end
    local guid = line:match("^%s*(.-)%s*$")
    if guid ~= "" then
      set[guid] = true
      count = count + 1
    end
  end
  return set, count
end

function P.apply_enabled_set()
  S.ORDER = L.ORDER_ALL
  local file = L.ENABLED_FILE

  local set, count_or_reason = L.read_enabled_set()
  if set then
    rom.log.info(string.format("mods: %s lists %d guid(s)", file, count_or_reason))
  else
    -- Never "everything enabled": the base rows alone are the known-good state.
    rom.log.warning(string.format(ctx.lines.enabled_fallback, file, count_or_reason))
    set = {}
  end

  local known = { [L.COMPANION_GUID] = true }
  for _, row in ipairs(L.ORDER_ALL) do
    known[row.guid] = true
  end
  local unknown = {}
  for guid in pairs(set) do
    if not known[guid] then
      unknown[#unknown + 1] = guid
    end
  end
  table.sort(unknown)
  for _, guid in ipairs(unknown) do
    rom.log.warning("mods: unknown guid in " .. file .. ", ignored: " .. guid)
  end

  local order, on, off = {}, {}, {}
  for _, row in ipairs(L.ORDER_ALL) do
    if not row.optional then
      order[#order + 1] = row
    elseif set[row.guid] then
      order[#order + 1] = row
      on[#on + 1] = row.guid
    else
      off[#off + 1] = row.guid
    end
  end
  S.ORDER = order

  rom.log.info(string.format(ctx.lines.enabled_set, #order - #on, #on, #off))
  if #on > 0 then
    rom.log.info("  on:  " .. table.concat(on, ", "))
  end
  if #off > 0 then
    rom.log.info("  off: " .. table.concat(off, ", "))
  end
  return order
end

-- The GUIDs of an order as a set, built again whenever the state's ORDER is another table: the mirror and
-- the carry-forward ask once per plugin, and a walk of the order per question would make a
-- launch's pass grow with the square of the plugin count.
local set_order, set_guids

function P.is_enabled(guid)
  local order = S.ORDER
  if order ~= set_order then
    local guids = {}
    for _, row in ipairs(order) do
      guids[row.guid] = true
    end
    set_order, set_guids = order, guids
  end
  return guid ~= nil and set_guids[guid] == true
end

return P
