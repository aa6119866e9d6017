-- Content mirroring: the enabled plugins' data directories mirror the layout of the host's
-- content root, and the redirect table is rebuilt from nothing on every launch, while plugins
-- register their files mostly on the launch that installs them. So after the bake and the
-- explicit registrations, these passes walk the plugin trees and redirect what they find: the
-- generated SJSON trees, the Content trees, and (vo_actors.lua) the host's voice-actor list.
--
-- Each pass takes the bake's claimed set (content path -> true) and its persisted list (lines
-- "content path<TAB>target"), skips claimed paths, and for every redirect it registers claims
-- the path and appends the line. First claim wins, so the plugin listed first owns a path.
--
-- ctx consumed: native (dir; optional: listdir, redirect_add), rom (log, path.combine,
--   path.create_directory, paths.Content, paths.plugins_data), prequel (vo_bank_prefix), plugins
--   (sjson.folder), layout, loader (is_enabled, when a pass runs). Built before the pre-bake,
--   which takes the three passes from the loader table.
-- loader members: WALK_DEPTH, SJSON_TREE, CONTENT_TREE, PACKAGE_TIERS, REDIRECT_SOURCES,
--   walk_tree, mirror_sjson_data, mirror_mod_content, mirror_plugins; and those vo_actors.lua
--   returns: VO_ACTOR_DIR, VO_FENCE_BEGIN, VO_FENCE_END, VO_CACHE_FILE, VO_LOG_CAP, vo_mod_stems,
--   vo_strip_block, vo_split_actors, vo_nearest_guid, mirror_vo_actors.
local ctx = ...

local L = ctx.loader
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native

local find, format, gmatch, sub = string.find, string.format, string.gmatch, string.sub

-- Far deeper than any plugin tree; it keeps a directory loop from hanging the walk.
P.WALK_DEPTH = 8
P.SJSON_TREE = ctx.plugins.sjson.folder
P.CONTENT_TREE = "Content"
-- The host always asks for a resolution tier; plugins ship packages without one, and the tier
-- is chosen in the launcher, so a package is served under both.
P.PACKAGE_TIERS = { "Packages/720p/", "Packages/1080p/" }

-- What enters the redirect table, in claim order: within the late phase the first claim of a
-- content path wins, bake first and voice actors last; the persisted list arms before all.
P.REDIRECT_SOURCES = {
  { source = ctx.layout.redirect_list, content = "every line", when = "process start" },
  { source = "bake", content = "each hooked path", when = "late phase" },
  { source = "sjson registrations", content = "Game/ + relative path", when = "late phase" },
  { source = "plugin registrations", content = "relative path", when = "late phase" },
  { source = "generated SJSON mirror", content = "Game/ + relative path", when = "late phase" },
  { source = "content mirror", content = "relative path, packages per tier", when = "late phase" },
  { source = "voice actors", content = "Game/Audio.sjson", when = "late phase" },
  { source = "audio banks", content = "the bank's content paths", when = "bank load" },
}

-- Helpers of the passes; vo_actors.lua reads them too.
local M = {}

local path_text = ctx.modload.shared(native, "runtime/loader/path_text.lua", ctx.G)

-- An unset content root reads "".
function M.content_root()
  return path_text.member(rom, "Content", "")
end

function M.plugins_data()
  local dir = path_text.member(rom, "plugins_data", "")
  if dir == "" then
    dir = native.dir .. "/" .. ctx.layout.data_dir
  end
  return dir
end

function M.cache_dir_name()
  return ctx.layout.cache_dir
end

function M.has_listdir()
  return type(native.listdir) == "function"
end

function M.combine(...)
  return rom.path.combine(...)
end

-- The names of one directory listing, or nil when it cannot be listed.
function M.list(dir)
  if not M.has_listdir() then
    return nil
  end
  local ok, text = pcall(native.listdir, dir)
  if not ok or type(text) ~= "string" then
    return nil
  end
  local names = {}
  for name in gmatch(text, "[^\n]+") do
    -- "." and ".." would walk in circles; a name with a separator inside is no entry name.
    if name ~= "./" and name ~= "../" and name ~= "." and name ~= ".." then
      local bare = sub(name, -1) == "/" and sub(name, 1, -2) or name
      if bare ~= "" and not find(bare, "/", 1, true) then
        names[#names + 1] = name
      end
    end
  end
  return names
end

-- Registers one redirect unless its path is claimed. Returns "added", "claimed" or "refused"
-- and, for a refusal, the message. A TAB or line break would corrupt the persisted list.
function M.redirect(claimed, list, content, target)
  if claimed[content] then
    return "claimed"
  end
  if find(content, "[\t\r\n]") or find(target, "[\t\r\n]") then
    return "refused", "path contains a TAB or line break"
  end
  if type(native.redirect_add) ~= "function" then
    return "refused", "no Q2Mods.redirect_add in this build"
  end
  local ok, err = native.redirect_add(content, target)
  if not ok then
    return "refused", tostring(err)
  end
  claimed[content] = true
  list[#list + 1] = content .. "\t" .. target
  return "added"
end

-- Tree walk --------------------------------------------------------------------------------------

-- Appends to `out` the paths of all files below `root`, relative to it, in listing order; a
-- subdirectory's files come where it was listed. `prefix` is the relative directory being
-- listed ("" or ending in "/"); directories are entered while `depth` is below WALK_DEPTH. A
-- write's temporary file is no content, whatever its directory.
function P.walk_tree(root, prefix, out, depth)
  prefix = prefix or ""
  out = out or {}
  depth = depth or 0
  local dir = prefix == "" and root or (root .. "/" .. sub(prefix, 1, -2))
  local names = M.list(dir)
  if names == nil then
    return out
  end
  for _, name in ipairs(names) do
    if sub(name, -1) == "/" then
      if depth < L.WALK_DEPTH then
        L.walk_tree(root, prefix .. name, out, depth + 1)
      end
    elseif not path_text.is_write_temporary(name) then
      out[#out + 1] = prefix .. name
    end
  end
  return out
end

-- Plugin selection ---------------------------------------------------------------------------------

-- The enabled plugins' GUIDs in listing order; the bake cache is no plugin. Without the enabled
-- set nothing counts as enabled: a disabled plugin's content must never reach the host.
function P.mirror_plugins()
  local guids = {}
  local is_enabled = L.is_enabled
  if type(is_enabled) ~= "function" then
    return guids
  end
  local cache = M.cache_dir_name()
  for _, name in ipairs(M.list(M.plugins_data()) or {}) do
    if sub(name, -1) == "/" then
      local guid = sub(name, 1, -2)
      if guid ~= cache and is_enabled(guid) == true then
        guids[#guids + 1] = guid
      end
    end
  end
  return guids
end

M.plugins = P.mirror_plugins

-- The content root a tree pass mirrors onto, or nil once it has logged why the pass cannot run:
-- `no_listdir` without the listing member, `no_root` without a content root.
local function pass_root(no_listdir, no_root)
  if not M.has_listdir() then
    rom.log.warning(no_listdir)
    return nil
  end
  local root = M.content_root()
  if root == "" then
    rom.log.warning(no_root)
    return nil
  end
  return root
end

-- A tree pass's redirect: registers it and counts it in `counts` (added, already); a refusal is
-- a warning in the pass's `refused` format.
local function tally_redirect(counts, claimed, list, content, file, refused)
  local status, err = M.redirect(claimed, list, content, file)
  if status == "added" then
    counts.added = counts.added + 1
  elseif status == "claimed" then
    counts.already = counts.already + 1
  else
    rom.log.warning(format(refused, content, err))
  end
end

-- Generated SJSON ------------------------------------------------------------------------------------

-- A plugin writes these while it installs and registers them only then.
function P.mirror_sjson_data(claimed, list)
  local root =
    pass_root(format(ctx.lines.generated_no_listdir, L.SJSON_TREE), ctx.lines.generated_no_root)
  if root == nil then
    return 0
  end
  local data = M.plugins_data()
  local counts, refused = { added = 0, already = 0 }, ctx.lines.generated_redirect_failed
  for _, guid in ipairs(L.mirror_plugins()) do
    local tree = data .. "/" .. guid .. "/" .. L.SJSON_TREE
    local files = L.walk_tree(tree, "", {}, 0)
    for _, rel in ipairs(files) do
      local content = M.combine(root, "Game/" .. rel)
      tally_redirect(counts, claimed, list, content, tree .. "/" .. rel, refused)
    end
    if #files > 0 then
      rom.log.info(format(ctx.lines.generated_plugin, guid, #files, L.SJSON_TREE))
    end
  end
  rom.log.info(format(ctx.lines.generated_mirror, counts.added, counts.already))
  return counts.added
end

-- Content trees ---------------------------------------------------------------------------------------

-- The content-relative targets of a file of a Content tree, and whether it is a bare package.
local function content_targets(rel)
  local package = sub(rel, 1, 9) == "Packages/" and not find(rel, "/", 10, true)
  if not package then
    return { rel }, false
  end
  local name = sub(rel, 10)
  local targets = {}
  for i, tier in ipairs(L.PACKAGE_TIERS) do
    targets[i] = tier .. name
  end
  return targets, true
end

function P.mirror_mod_content(claimed, list)
  local root = pass_root(ctx.lines.content_no_listdir, ctx.lines.content_no_root)
  if root == nil then
    return 0
  end
  local data = M.plugins_data()
  local counts, packages = { added = 0, already = 0 }, 0
  local refused = ctx.lines.content_redirect_failed
  for _, guid in ipairs(L.mirror_plugins()) do
    local tree = data .. "/" .. guid .. "/" .. L.CONTENT_TREE
    local files = L.walk_tree(tree, "", {}, 0)
    for _, rel in ipairs(files) do
      local targets, package = content_targets(rel)
      if package then
        packages = packages + 1
      end
      local file = tree .. "/" .. rel
      for _, target in ipairs(targets) do
        tally_redirect(counts, claimed, list, M.combine(root, target), file, refused)
      end
    end
    if #files > 0 then
      rom.log.info(format(ctx.lines.content_plugin, guid, #files))
    end
  end
  rom.log.info(format(ctx.lines.content_mirror, counts.added, counts.already, packages))
  return counts.added
end

-- The voice-actor pass reads the helpers above as ctx.mirror; its members join this part's.
local vo_ctx = setmetatable({ mirror = M }, { __index = ctx })
ctx.modload.part(native, "runtime/loader/vo_actors.lua", ctx.G, vo_ctx, P)

return P
