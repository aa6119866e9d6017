-- The duo probe: for one duo-reward plugin, does its wrap of the projectile binding take and
-- still reach the binding, are its boons registered, and do its icon packages resolve, shown on
-- a real upgrade-choice menu filled with its own boons.
--
-- ctx consumed: host (harness globals, fields, values), packages, plugins (reward_api, duo_rewards),
--   pinned (rows), names (reasons).
-- Members: duo_guids, duo_probe.
local ctx, H = ...
local roles, F, V = ctx.host.globals, ctx.host.fields, ctx.host.values
local profile = ctx.plugins
local type, tostring, pcall, ipairs, pairs = type, tostring, pcall, ipairs, pairs
local format, min = string.format, math.min

local LISTED, FORCED = 12, 3
local SCALE, RADIUS = 1, 320

local M = {}

-- The duo-reward plugins' GUIDs in their fixed order; the first is the probe's default.
function M.duo_guids()
  local by_kind = {}
  for _, row in ipairs(ctx.pinned.rows) do
    by_kind[row.kind] = row.guid
  end
  return { by_kind.duo_rewards, by_kind.duo_rewards_extra }
end

local function wrap_check()
  local proj = H.global("projectile")
  H.log(
    format(
      "DUO wrap: %s=%s (control: %s=%s, %s=%s, %s=%s)",
      roles.projectile,
      H.kind(proj),
      roles.animation,
      H.kind(H.global("animation")),
      roles.loot_creator,
      H.kind(H.global("loot_creator")),
      roles.map_setup,
      H.kind(H.global("map_setup"))
    )
  )
  local hero = H.hero_id()
  if hero == nil or proj == nil then
    H.log("DUO wrap: no hero or no binding -- call skipped")
    return
  end
  local ok, err = pcall(proj, {
    [F.proj_name] = V.projectile_name,
    [F.proj_owner] = hero,
    [F.proj_scale] = SCALE,
    [F.proj_radius] = RADIUS,
  })
  H.log(
    format(
      "DUO wrap: %s(%s) ok=%s%s",
      roles.projectile,
      V.projectile_name,
      tostring(ok),
      H.err_part(ok, err)
    )
  )
end

local function list_traits(traits, keys, prefix)
  H.log(format('DUO traits: %d registered under "%s"', #keys, prefix))
  for i = 1, min(#keys, LISTED) do
    local trait = traits[keys[i]]
    trait = type(trait) == "table" and trait or {}
    H.log(
      format(
        "DUO trait %2d: %s icon=%s name=%s",
        i,
        keys[i],
        tostring(trait[F.icon]),
        tostring(trait[F.name])
      )
    )
  end
end

local function load_packages(guid)
  local loader = H.global("package_loader")
  if loader == nil then
    return
  end
  local packages = ctx.packages
  for _, suffix in ipairs({ profile.duo_rewards.icon_suffix, profile.duo_rewards.frame_suffix }) do
    local name = guid .. suffix
    local ok, err = pcall(loader, { [packages.single] = name, [packages.missing_ok] = true })
    H.log(
      format("DUO %s %s ok=%s%s", roles.package_loader, name, tostring(ok), H.err_part(ok, err))
    )
  end
  H.wait(2.0)
end

-- A rarity the trait defines itself, else the host's common one. Of several, the common one
-- when the trait has it, else the first in byte order: a table's walk order changes between
-- runs, and the same run must log the same lines.
local function rarity_of(trait)
  local levels = type(trait) == "table" and trait[F.rarity_levels] or nil
  if type(levels) ~= "table" then
    return V.common_rarity
  end
  local first
  for key in pairs(levels) do
    if key == V.common_rarity then
      return key
    end
    if type(key) == "string" and (first == nil or key < first) then
      first = key
    end
  end
  return first or V.common_rarity
end

local function force_options(loot, traits, keys)
  local options = {}
  for i = 1, min(#keys, FORCED) do
    local rarity = rarity_of(traits[keys[i]])
    options[i] =
      { [F.option_item] = keys[i], [F.option_type] = V.option_type, [F.option_rarity] = rarity }
    H.log(format("DUO option %d: %s rarity=%s", i, keys[i], rarity))
  end
  -- The menu builder rolls its own pool only when the options are missing.
  loot[F.upgrade_options] = options
  loot[F.stack_only] = nil
  H.log(format("DUO forcing %d option(s) onto the %s menu", #options, V.duo_loot))
end

function M.duo_probe(guid)
  H.wait(0.5)
  H.log("DUO probe: guid=" .. tostring(guid))
  wrap_check()
  local prefix = guid .. "-"
  local traits = H.global("trait_table")
  local keys = H.prefixed_keys(traits, prefix)
  list_traits(traits, keys, prefix)
  if #keys == 0 then
    H.log(
      "DUO: nothing registered -- the mod did not load or "
        .. profile.reward_api.boon_registration
        .. " failed"
    )
    return
  end
  load_packages(guid)
  local on = H.global("invulnerable_on")
  if type(on) == "function" then
    H.log("DUO invulnerable=" .. tostring((pcall(on, ctx.names.reasons.duo))))
  end
  local loot = H.create_loot(V.duo_loot, "DUO")
  if not loot then
    return
  end
  force_options(loot, traits, keys)
  if type(H.global("upgrade_menu")) == "function" then
    H.open_menu(loot, "DUO")
    H.wait(4.0)
    H.log("DUO menu is up -- screencap-ready for the next 20s")
    H.wait(20.0)
  end
end

return M
