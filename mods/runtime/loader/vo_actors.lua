-- Voice-bank actors, the last of the mirroring passes (runtime/loader/mirror.lua runs this part
-- with its helper table as ctx.mirror, which this file only reads, and adds the members it
-- returns to its own). The host loads a voice bank only when the bank's name is one of
-- its actor names, or one followed by "Field" or "Keepsake", and silently ignores any other; so
-- plugin banks that no actor names get entries added to the host's audio definition file. The
-- entries sit in a fenced block that every launch strips and rebuilds from the host's own list
-- and the current enabled set, so the file never grows and a switched-off plugin's stems leave.
-- The file is cut by position, never decoded: the rest of it stays byte for byte.
-- Native members used: readfile, writefile.
local ctx = ...

local M = ctx.mirror

local L = ctx.loader
local rom = ctx.rom
local native = ctx.native
local V = {}
local prequel = ctx.prequel or {}

local find, format, gmatch, lower, sub =
  string.find, string.format, string.gmatch, string.lower, string.sub
local concat = table.concat

V.VO_ACTOR_DIR = "Content/Audio/Desktop/VO"
V.VO_FENCE_BEGIN = "  /* ferrobel:vo-actors begin -- generated, do not edit */"
V.VO_FENCE_END = "  /* ferrobel:vo-actors end */"
V.VO_CACHE_FILE = "Game__Audio.sjson"
-- Added stems listed in the log, at most.
V.VO_LOG_CAP = 32

local AUDIO_FILE = "Game/Audio.sjson"
local BANK_SUFFIX = ".fsb"
local NAME_VARIANTS = { "", "Field", "Keepsake" }
-- Actor entries: `Name`, a quoted name, `GUID`, a quoted GUID, only whitespace between. The
-- frontier keeps a longer key that ends in "Name" from counting.
local ACTOR_PATTERN = '%f[%w_]Name%s*=%s*"([^"]*)"%s*GUID%s*=%s*"([^"]*)"'

-- A stem goes between double quotes in the written file; one that would break the quoting is
-- no bank name the host could ask for either.
local function usable_stem(stem)
  return stem ~= "" and not find(stem, '["\\%c]')
end

-- The voice-bank stems of the enabled plugins in discovery order, and stem -> owning GUID; the
-- first plugin listed owns a stem.
function V.vo_mod_stems()
  local stems, owners = {}, {}
  local data = M.plugins_data()
  for _, guid in ipairs(L.mirror_plugins()) do
    for _, name in ipairs(M.list(data .. "/" .. guid .. "/" .. V.VO_ACTOR_DIR) or {}) do
      if #name > #BANK_SUFFIX and sub(name, -#BANK_SUFFIX) == BANK_SUFFIX then
        local stem = sub(name, 1, -#BANK_SUFFIX - 1)
        if usable_stem(stem) and owners[stem] == nil then
          owners[stem] = guid
          stems[#stems + 1] = stem
        end
      end
    end
  end
  return stems, owners
end

-- The text without the block an earlier launch wrote, and whether one was removed. Each pair of
-- fences is cut, the closing fence's line break with it, so stripping our own output gives
-- back the text it was built from.
function V.vo_strip_block(text)
  local removed = false
  local from = 1
  while true do
    local begin_at, begin_end = find(text, V.VO_FENCE_BEGIN, from, true)
    if not begin_at then
      break
    end
    local _, end_end = find(text, V.VO_FENCE_END, begin_end + 1, true)
    if not end_end then
      break
    end
    if sub(text, end_end + 1, end_end + 1) == "\n" then
      end_end = end_end + 1
    end
    text = sub(text, 1, begin_at - 1) .. sub(text, end_end + 1)
    removed = true
    from = begin_at
  end
  return text, removed
end

-- The text before the "]" that closes the trailing `Actors` array, and that "]" with the "}"
-- and whitespace behind it; nil and a reason when the file does not have that shape.
function V.vo_split_actors(text)
  local open = find(text, "Actors%s*=%s*%[")
  if not open then
    return nil, "no Actors array"
  end
  local close = find(text, "%]%s*}%s*$")
  if not close or close < open then
    return nil, "no closing ] }"
  end
  return sub(text, 1, close - 1), sub(text, close)
end

-- The host's actors: `nameable` (every bank name the host accepts), `order` (lower-case names
-- in file order, each once) and `guid_of` (lower-case name -> GUID of its first entry).
function V._vo_parse_actors(text)
  local actors = { nameable = {}, order = {}, guid_of = {}, count = 0 }
  for name, guid in gmatch(text, ACTOR_PATTERN) do
    if name ~= "" then
      actors.count = actors.count + 1
      for _, variant in ipairs(NAME_VARIANTS) do
        actors.nameable[name .. variant] = true
      end
      local key = lower(name)
      if actors.guid_of[key] == nil then
        actors.guid_of[key] = guid
        actors.order[#actors.order + 1] = key
      end
    end
  end
  return actors
end

-- The GUID a new entry borrows: that of the longest host actor name (lower case) that the stem
-- begins with once lower-cased and rid of the prequel plugin's bank prefix; the first in file
-- order among equals. Else the "Default" actor's, else "".
function V.vo_nearest_guid(stem, actors)
  local rest = lower(stem)
  local prefix = type(prequel.vo_bank_prefix) == "string" and lower(prequel.vo_bank_prefix) or ""
  if prefix ~= "" and sub(rest, 1, #prefix) == prefix then
    rest = sub(rest, #prefix + 1)
  end
  local best
  for _, key in ipairs(actors.order) do
    if #key <= #rest and sub(rest, 1, #key) == key and (best == nil or #key > #best) then
      best = key
    end
  end
  if best then
    return actors.guid_of[best]
  end
  return actors.guid_of["default"] or ""
end

local function entry(stem, guid)
  return '    {\n      Name = "' .. stem .. '"\n      GUID = "' .. guid .. '"\n    }\n'
end

local function not_extended(text)
  rom.log.warning(text)
  return 0
end

-- The host's audio definition file as the host reads it now, without the generated block; or
-- nil and the reason the list is not extended.
local function actor_file(claimed, content)
  if claimed[content] then
    return nil, ctx.lines.voice_claimed
  end
  -- Through the redirect table: from the second launch on this is the file written below.
  local ok, text = pcall(native.readfile, content)
  if not ok or type(text) ~= "string" or text == "" then
    return nil, "D14: could not read " .. content .. " -- actor list not extended"
  end
  return V.vo_strip_block(text)
end

-- The file with one fenced entry per stem that no actor names.
local function extended(head, tail, missing, actors)
  local parts = { head }
  if #missing > 0 then
    parts[#parts + 1] = V.VO_FENCE_BEGIN .. "\n"
    for _, stem in ipairs(missing) do
      parts[#parts + 1] = entry(stem, V.vo_nearest_guid(stem, actors))
    end
    parts[#parts + 1] = V.VO_FENCE_END .. "\n"
  end
  parts[#parts + 1] = tail
  return concat(parts)
end

-- Writes the extended file into the bake cache and points the content path at it; returns the
-- file, or nil and the reason.
local function serve(claimed, list, content, text)
  local dir = M.combine(M.plugins_data(), M.cache_dir_name())
  rom.path.create_directory(dir)
  local file = dir .. "/" .. V.VO_CACHE_FILE
  local written, why = native.writefile(file, text, false)
  if not written then
    return nil,
      "D14: could not write " .. file .. " (" .. tostring(why) .. ") -- actor list not extended"
  end
  local status, err = M.redirect(claimed, list, content, file)
  if status ~= "added" then
    return nil, "D14: redirect_add failed for " .. content .. ": " .. tostring(err)
  end
  return file
end

function V.mirror_vo_actors(claimed, list)
  local root = M.content_root()
  if not M.has_listdir() or root == "" then
    return 0
  end
  local stems, owners = V.vo_mod_stems()
  if #stems == 0 then
    return 0
  end
  local content = M.combine(root, AUDIO_FILE)
  local text, removed = actor_file(claimed, content)
  if text == nil then
    return not_extended(removed)
  end
  local actors = V._vo_parse_actors(text)
  if actors.count == 0 then
    return not_extended("D14: no Actors parsed out of Game/Audio.sjson -- actor list not extended")
  end
  local missing = {}
  for _, stem in ipairs(stems) do
    if not actors.nameable[stem] then
      missing[#missing + 1] = stem
    end
  end
  if #missing == 0 and not removed then
    rom.log.info(
      format(
        "D14: %d mod voice bank(s) found, all of them already nameable by the engine --"
          .. " Game/Audio.sjson left alone",
        #stems
      )
    )
    return 0
  end
  local head, tail = V.vo_split_actors(text)
  if head == nil then
    return not_extended(
      "D14: Game/Audio.sjson does not end in the expected `] }` -- actor list not extended"
    )
  end
  local file, why = serve(claimed, list, content, extended(head, tail, missing, actors))
  if file == nil then
    return not_extended(why)
  end
  rom.log.info(format(ctx.lines.voice_actors, #missing, #stems, file))
  for i = 1, math.min(#missing, V.VO_LOG_CAP) do
    rom.log.info(format("D14:   + %s (from %s)", missing[i], owners[missing[i]]))
  end
  return 1
end

return V
