-- rom.audio: audio banks, loaded at once through the native bank loader. The host's loader
-- builds the bank's file name from the stem itself and picks one of two resource directories by
-- a flag, so the plugin's bank file is pinned into both before the stem is handed over.
--
-- ctx consumed: native (optional: load_bank, redirect_add), rom.log (info, warning),
--   rom.path (normalize, combine, exists), rom.paths (Content).
-- Returns the rom member audio = { _banks, load_bank, unload_bank }.
local ctx = ...

local rom = ctx.rom
local native = ctx.native

local BANK_DIRS = { "Audio/Desktop/", "Shaders/Metal/bin/" }

local audio = { _banks = {} }
local pinned = {} -- stems pinned in this script state

local function stem_of(path)
  if path == nil then
    return ""
  end
  local name = tostring(path):gsub("\\", "/"):match("[^/]*$")
  return (name:gsub("%.bank$", ""))
end

-- Pins the bank file under both bank directories. The redirect targets the normalised path,
-- the very file whose existence was tested, so a pin never points at a name that cannot open.
local function pin(stem, file)
  pinned[stem] = true
  if type(native.redirect_add) ~= "function" then
    return
  end
  for _, dir in ipairs(BANK_DIRS) do
    local content_path = rom.path.combine(rom.paths.Content, dir .. stem .. ".bank")
    local ok, reason = native.redirect_add(content_path, file)
    if not ok then
      rom.log.warning(
        string.format(
          "audio.load_bank: redirect %s -> %s refused: %s",
          content_path,
          file,
          tostring(reason)
        )
      )
    end
  end
end

function audio.load_bank(path)
  audio._banks[#audio._banks + 1] = path
  local stem = stem_of(path)
  if stem == "" then
    rom.log.warning("audio.load_bank: empty bank name from " .. tostring(path))
    return false
  end
  if type(native.load_bank) ~= "function" then
    rom.log.warning(
      "audio.load_bank: Q2Mods.load_bank absent (stale libquorvale2_boot.so?) -- not loading "
        .. stem
    )
    return false
  end
  -- A missing file pins nothing: a redirect to it would hide the host's own bank. The next
  -- call tests again.
  if not pinned[stem] then
    local file = rom.path.normalize(path)
    if rom.path.exists(file) then
      pin(stem, file)
    end
  end
  local ok, reason = native.load_bank(stem)
  if not ok then
    rom.log.warning(string.format("audio.load_bank(%s): %s", stem, tostring(reason)))
    return false
  end
  rom.log.info("audio.load_bank: " .. stem)
  return true
end

function audio.unload_bank(_)
  return true
end

return { audio = audio }
