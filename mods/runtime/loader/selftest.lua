-- The end-to-end self-test: a wrap through the mod-utility library that fires on every map load,
-- and an identity hook through the SJSON library whose round-trip fidelity is then reported.
-- Neither changes what the host sees.
-- Native members used: readfile.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- what this part changes as the loader runs
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native
local profile = L.plugin_profile
local SELFTEST_MOD = "Q2ModsSelfTest"
local FIDELITY_FILE = "Game/Fonts.sjson"

S.probe_sjson = false
S._sjson_passthrough = false
S._fidelity_target = nil

local function sjson_library()
  local lib = rom.mods[L.guid_of("sjson")]
  if type(lib) == "table" then
    return lib
  end
  return nil
end

local function wrap_proof()
  local mu = profile.modutil
  local init_name = ctx.host.globals.audio_state_init
  local lib = rom.game[mu.global]
  local usable = type(lib) == "table"
    and type(lib[mu.mod_table]) == "table"
    and type(lib[mu.path_table]) == "table"
    and lib[mu.path_table][mu.path_wrap] ~= nil
  if not usable then
    rom.log.warning("selftest: mod-utility library not available -- wrap proof skipped")
    return
  end
  local ok, err = pcall(function()
    local mod = lib[mu.mod_table][mu.register](SELFTEST_MOD)
    lib[mu.path_table][mu.path_wrap](init_name, function(base, ...)
      rom.log.info("selftest: wrapped " .. init_name .. " fired -- a map load reached plugin code")
      return base(...)
    end, mod)
  end)
  if ok then
    rom.log.info("selftest: wrap in place on " .. init_name .. " through " .. mu.global)
  else
    rom.log.error("selftest: wrap proof failed: " .. tostring(err))
  end
end

local function sjson_proof()
  local names = profile.sjson.entry_points
  local lib = sjson_library()
  if not (lib and lib[names.hook] ~= nil) then
    return
  end
  local combine = rom.path.combine
  local target = combine(rom.paths.Content, FIDELITY_FILE)
  S._sjson_passthrough = rom.path.exists(
    combine(rom.paths.Ship, ctx.layout.markers.sjson_passthrough.name)
  ) == true
  if S._sjson_passthrough then
    rom.log.info("selftest: sjson mode = passthrough (original bytes served)")
  else
    rom.log.info("selftest: sjson mode = full decode/encode round-trip")
  end
  local ok, err = pcall(lib[names.hook], target, function(data)
    return data
  end)
  if ok then
    rom.log.info("selftest: sjson identity hook registered on " .. target)
    S._fidelity_target = target
  else
    rom.log.error("selftest: sjson identity hook failed: " .. tostring(err))
  end
end

function P.selftest()
  wrap_proof()
  sjson_proof()
end

function P.report_sjson_fidelity()
  local target = S._fidelity_target
  local lib = sjson_library()
  local decode_name = profile.sjson.entry_points.decode
  if not (target and lib and lib[decode_name] ~= nil) then
    return
  end
  local text = native.readfile(target)
  if type(text) ~= "string" then
    return
  end
  local ok, err = pcall(function()
    local data, _, message = lib[decode_name](text)
    if message ~= nil then
      error(tostring(message), 0)
    end
    local encode = lib[profile.sjson.string_encoder]
    if encode == nil then
      error("the SJSON library has no string encoder", 0)
    end
    local out = encode(data)
    if type(out) ~= "string" then
      error("the string encoder returned " .. type(out), 0)
    end
    rom.log.info(
      string.format(
        "sjson fidelity on %s: original %d B, re-encoded %d B, byte-identical=%s",
        FIDELITY_FILE,
        #text,
        #out,
        tostring(out == text)
      )
    )
  end)
  if not ok then
    rom.log.error("sjson fidelity check failed: " .. tostring(err))
  end
end

return P
