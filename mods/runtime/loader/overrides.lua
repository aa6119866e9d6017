-- Three thin pass-through wrappers over host loaders, installed in the late half once the host's
-- scripts exist: package overrides on the package-load binding, the override-package pull after
-- a modded room's resources are loaded (the biome package an override keys on is loaded with the
-- map, never through the binding), and a capped log of voice-bank requests (the host's bank
-- loader is silent both when it refuses a bank and when the bank is already loaded).
--
-- ctx consumed: rom (log, game, data._package_override_names), host (globals, fields,
--   packages), prequel (modded_run_flag).
-- Publishes on the loader: install_package_overrides(), install_biome_package_pull(),
--   install_voice_bank_probe(), override_extras().
local ctx = ...

local L = ctx.loader
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local globals = ctx.host.globals
local fields = ctx.host.fields
local pkg = ctx.host.packages
local prequel = ctx.prequel

local type, tostring, pairs, ipairs, pcall = type, tostring, pairs, ipairs, pcall
local concat, pack, unpack = table.concat, table.pack, table.unpack
local format = string.format

-- Per-call diagnostics stop after this many calls of a wrapper.
local LOG_CAP = 24

-- This state's wrappers; state for the log caps. The loader is built afresh in every state.
local package_wrapper, room_wrapper, voice_wrapper
local expansions = 0
local pulled = false
local voice_calls = 0

local function is_function(value)
  return type(value) == "function"
end

-- The mod-utility library may leave a callable table where it wrapped a function.
local is_callable = L.callable

-- Registrations made after installation count: the wrappers read the table on every call.
local function override_table()
  local data = rom.data
  local names = type(data) == "table" and data._package_override_names
  if type(names) == "table" then
    return names
  end
  return {}
end

local function key_count(t)
  local n = 0
  for _ in pairs(t) do
    n = n + 1
  end
  return n
end

local function braces(list)
  local parts = {}
  for i, v in ipairs(list) do
    parts[i] = tostring(v)
  end
  return "{ " .. concat(parts, ", ") .. " }"
end

-- The common install steps. `current` is this state's wrapper or nil; returns the installed
-- wrapper (the current one when there is one) or nil.
local function install(role, name, accepts, kind, current, build)
  local value = rom.game[name]
  if not accepts(value) then
    rom.log.warning(
      format("%s %s is %s, not %s -- wrapper not installed", role, name, type(value), kind)
    )
    return nil
  end
  -- Once per state: a plugin that wrapped the global over ours still calls through ours.
  if current ~= nil then
    return current
  end
  local wrapper = build(value)
  rom.game[name] = wrapper
  -- The mod-utility library hooks the host globals and could route the assignment elsewhere.
  if rom.game[name] ~= wrapper then
    rom.log.error(
      format("%s %s did not read back as the wrapper -- wrapper not installed", role, name)
    )
    return nil
  end
  return wrapper
end

-- Package wrapper ------------------------------------------------------------------------------

-- The names a package-load argument requests, or nil when it names none.
local function requested_names(args)
  local list = args[pkg.list]
  if type(list) == "table" then
    return list
  end
  local single = args[pkg.single]
  -- Host call sites pass a list in the single-name field too.
  if type(single) == "table" then
    return single
  end
  if single ~= nil then
    return { single }
  end
  return nil
end

local function names_any_key(names, overrides)
  for _, name in ipairs(names) do
    if type(overrides[name]) == "table" then
      return true
    end
  end
  return false
end

-- One level only: names inside an override list are never looked up again, so a list naming
-- its own key, or lists naming each other, cannot loop. Every name is taken once.
local function expand(names, overrides)
  local out, taken = {}, {}
  local function take(name)
    -- NaN cannot be a table key, and no package is named by one.
    if name == name and not taken[name] then
      taken[name] = true
      out[#out + 1] = name
    end
  end
  for _, name in ipairs(names) do
    local list = overrides[name]
    if type(list) == "table" then
      for _, entry in ipairs(list) do
        take(entry)
      end
    else
      take(name)
    end
  end
  return out
end

local function build_package_wrapper(wrapped)
  return function(args, ...)
    if type(args) ~= "table" then
      return wrapped(args, ...)
    end
    local names = requested_names(args)
    if names == nil then
      return wrapped(args, ...)
    end
    local overrides = override_table()
    if not names_any_key(names, overrides) then
      return wrapped(args, ...)
    end
    local expanded = expand(names, overrides)
    expansions = expansions + 1
    if expansions <= LOG_CAP then
      rom.log.info("D5: package request " .. braces(names) .. " -> " .. braces(expanded))
      if expansions == LOG_CAP then
        rom.log.info("D5: further expansions will not be logged")
      end
    end
    -- Host data tables share and reuse these argument tables: change a copy only.
    local copy = {}
    for k, v in pairs(args) do
      copy[k] = v
    end
    copy[pkg.single] = nil
    copy[pkg.list] = expanded
    return wrapped(copy, ...)
  end
end

function P.install_package_overrides()
  local name = pkg.load
  local wrapper = install(
    "D5: package-load binding",
    name,
    is_function,
    "a function",
    package_wrapper,
    build_package_wrapper
  )
  if wrapper == nil then
    return false
  end
  if wrapper ~= package_wrapper then
    package_wrapper = wrapper
    local keys = key_count(override_table())
    rom.log.info(format("D5: package wrapper installed on %s (%d override key(s))", name, keys))
    if keys == 0 then
      rom.log.warning(
        "D5: no package overrides registered -- either no mod calls load_package_overrides_set,"
          .. " or it ran after this point"
      )
    end
  end
  return true
end

-- Override extras ------------------------------------------------------------------------------

-- Every name in some override list that is not a key itself, once; keys are skipped because the
-- map has loaded its biome package already. The order carries no meaning.
function P.override_extras()
  local overrides = override_table()
  local out, seen = {}, {}
  for _, list in pairs(overrides) do
    if type(list) == "table" then
      for _, name in ipairs(list) do
        if name == name and overrides[name] == nil and not seen[name] then
          seen[name] = true
          out[#out + 1] = name
        end
      end
    end
  end
  return out
end

-- Biome package pull ---------------------------------------------------------------------------

local function room_name(room)
  if type(room) == "table" then
    return tostring(room[fields.room_name])
  end
  return tostring(room)
end

local function pull(room)
  local run = rom.game[globals.run_state]
  if type(run) ~= "table" or not run[prequel.modded_run_flag] then
    return
  end
  local extras = L.override_extras()
  if #extras == 0 then
    return
  end
  if not pulled then
    pulled = true
    rom.log.info(
      format(
        "D5b: modded room %s -- pulling override packages { %s }",
        room_name(room),
        concat(extras, ", ")
      )
    )
  end
  -- As the binding stands now: normally the package wrapper, which passes these names through.
  local load = rom.game[pkg.load]
  load({ [pkg.list] = extras, [pkg.missing_ok] = true })
end

local function build_room_wrapper(wrapped)
  return function(room, ...)
    -- The plugins' own wrappers of this loader load their packages and settle the modded-run
    -- state, so they run first.
    local results = pack(wrapped(room, ...))
    local ok, err = pcall(pull, room)
    if not ok then
      rom.log.error("D5b: override package pull failed: " .. tostring(err))
    end
    return unpack(results, 1, results.n)
  end
end

function P.install_biome_package_pull()
  local name = pkg.room_resources
  local wrapper = install(
    "D5b: room-resource loader",
    name,
    is_callable,
    "callable",
    room_wrapper,
    build_room_wrapper
  )
  if wrapper == nil then
    return false
  end
  if wrapper ~= room_wrapper then
    room_wrapper = wrapper
    rom.log.info("D5b: biome package pull installed on " .. name)
  end
  return true
end

-- Voice-bank probe -----------------------------------------------------------------------------

local function requested_banks(args)
  if type(args) ~= "table" then
    return type(args)
  end
  local list = args[pkg.list]
  if type(list) == "table" then
    local parts = {}
    for i, v in ipairs(list) do
      parts[i] = tostring(v)
    end
    return concat(parts, ", ")
  end
  local single = args[pkg.single]
  if single ~= nil then
    return tostring(single)
  end
  return "(no " .. pkg.single .. "/" .. pkg.list .. ")"
end

local function build_voice_wrapper(wrapped)
  return function(...)
    voice_calls = voice_calls + 1
    if voice_calls <= LOG_CAP then
      rom.log.info(format("D5c: voice bank load #%d: %s", voice_calls, requested_banks((...))))
      if voice_calls == LOG_CAP then
        rom.log.info("D5c: further voice bank loads will not be logged")
      end
    end
    return wrapped(...)
  end
end

function P.install_voice_bank_probe()
  local name = pkg.voice_banks
  local wrapper = install(
    "D5c: voice-bank loader",
    name,
    is_function,
    "a function",
    voice_wrapper,
    build_voice_wrapper
  )
  if wrapper == nil then
    return false
  end
  if wrapper ~= voice_wrapper then
    voice_wrapper = wrapper
    rom.log.info("D5c: voice bank probe installed on " .. name)
  end
  return true
end

return P
