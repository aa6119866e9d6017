-- Host-data compatibility seeding. The prequel-content plugin targets a newer host version and
-- merges into host tables that this version lacks or shapes differently; one missing destination
-- aborts the rest of its start-up. Every step only fills a gap with something empty, so running
-- it again finds nothing to do and logs nothing.
-- Returns the seeding function; it is run before every "post" import firing.
local ctx = ...

local G = ctx.G
local rom = ctx.rom
local compat = ctx.host.compat or {}

local ALTERNATIVES_PER_RECORD = 4
local VOICE_ALTERNATIVES = { 1, 2 }
local SKIPPED = "compat: guest-data fixup skipped"

local function seed_destination_tables()
  local seeded = {}
  for _, name in ipairs(compat.destination_tables or {}) do
    if rawget(G, name) == nil then
      rom.game[name] = {}
      seeded[#seeded + 1] = name
    end
  end
  if #seeded > 0 then
    rom.log.info(
      "compat: seeded " .. #seeded .. " absent destination table(s): " .. table.concat(seeded, ", ")
    )
  end
end

-- Inert records: this host version has no feature that evaluates them.
local function new_requirement_record(field)
  local alternatives = {}
  for i = 1, ALTERNATIVES_PER_RECORD do
    alternatives[i] = { {}, {} }
  end
  return { [field] = alternatives }
end

local function seed_named_requirements()
  local spec = compat.named_requirements
  if type(spec) ~= "table" then
    return
  end
  local registry = rawget(G, spec.global)
  if type(registry) ~= "table" then
    return
  end
  local added = 0
  for _, name in ipairs(spec.names or {}) do
    if rawget(registry, name) == nil then
      registry[name] = new_requirement_record(spec.alternatives)
      added = added + 1
    end
  end
  if added > 0 then
    rom.log.info(
      "compat: added "
        .. added
        .. " inert named requirement(s) of the "
        .. tostring(spec.feature)
        .. " feature to "
        .. tostring(spec.global)
        .. " (this host version never evaluates them)"
    )
  end
end

-- An empty match-any list matches nothing, so the host behaves as before; the plugin's data only
-- needs the list to exist. Any shape other than the expected one raises into the caller's pcall.
local function seed_voice_line(spec)
  local requirements = rawget(G, spec.global)[spec.set][spec.requirements]
  local alternatives = requirements[spec.alternatives]
  for _, i in ipairs(VOICE_ALTERNATIVES) do
    local first = alternatives[i][1]
    if first ~= nil and first[spec.match_any] == nil then
      first[spec.match_any] = {}
      rom.log.info(
        "compat: seeded an empty "
          .. spec.match_any
          .. " list on "
          .. spec.global
          .. "."
          .. spec.set
          .. "."
          .. spec.requirements
          .. " alternative "
          .. i
      )
    end
  end
end

local function seed_voice_lines()
  local spec = compat.voice_line
  if type(spec) ~= "table" then
    return
  end
  if not pcall(seed_voice_line, spec) then
    rom.log.warning(SKIPPED)
  end
end

return function()
  seed_destination_tables()
  seed_named_requirements()
  seed_voice_lines()
end
