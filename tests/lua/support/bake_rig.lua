-- Launches of the SJSON pre-bake over a persistent in-memory disk. Each launch is a new script
-- state: a fresh fake native table over the disk of the previous launch, with the redirect list
-- of the previous launch armed the way the native layer arms it at process start (first line of
-- a content path wins), the plugin API, the loader's set part, stand-ins for the text-data part
-- and the mirror passes, and the pre-bake part itself.
local fake_native = require("tests.lua.support.fake_native")
local lists = require("tests.lua.support.lists")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")
local rom_rig = require("tests.lua.support.rom_rig")

local M = {}

M.CONTENT = "/content"
M.DATA = "/mods/plugins_data"
M.CACHE = M.DATA .. "/_sjson_cache"
M.STAMP = M.CACHE .. "/stamp.txt"
M.REDIRECTS = M.CACHE .. "/redirects.txt"
M.PREQUEL = "Orrin-Yorvath"
M.MIRRORS = { "mirror_sjson_data", "mirror_mod_content", "mirror_vo_actors" }

function M.game(rel)
  return M.CONTENT .. "/Game/" .. rel
end

-- Content files the tests bake, by what they hold.
M.FILES = {
  unit = M.game("Units/Player.sjson"),
  enemies = M.game("Units/Enemies.sjson"),
  weapon = M.game("Weapons/Sword.sjson"),
  model = M.game("Animations/Model/Hero.sjson"),
  anim = M.game("Animations/Fx.sjson"),
  text_en = M.game("Text/en/HelpText.en.sjson"),
  text_de = M.game("Text/de/HelpText.de.sjson"),
  text_fr = M.game("Text/fr/HelpText.fr.sjson"),
  audio = M.game("Audio.sjson"),
}

function M.cache(name)
  return M.CACHE .. "/" .. name
end

-- A persistent disk: path -> text.
M.world = fake_native.world

-- The real plugin API, with its config peeks and SJSON source look-ups recorded, and each value
-- of run.config ("file|section|key" -> value) bound in a config file of the config folder.
local function plugin_api(fake, G, run)
  local rom = rom_rig.rom(fake, G)
  for id, value in pairs(run.config) do
    local file, section, key = id:match("^(.-)|(.-)|(.*)$")
    rom.config.config_file.new(rom.path.combine(rom.paths.config, file)):bind(section, key, value)
  end
  local peek, source = rom.config.peek, rom.data.mod_sjson_source
  function rom.config.peek(...)
    run.peeks[#run.peeks + 1] = { ... }
    return peek(...)
  end
  function rom.data.mod_sjson_source(engine, guids)
    run.sources[#run.sources + 1] = { engine, guids }
    return source(engine, guids)
  end
  return rom
end

-- Stand-ins for the text-data part: locale and language as the real part computes them, and
-- recorders for the record repair and the tally report.
local function text_fix_stand_in(L, native, run)
  function L.text_locale(path)
    if type(path) ~= "string" then
      return nil
    end
    local p = path:gsub("\\", "/")
    local at = p:find("/Game/Text/", 1, true)
    return at and p:match("^([^/]+)/", at + 11) or nil
  end
  function L.active_language()
    local text = native.readfile(native.dir .. "/language.txt")
    return text and text:match("[%w%-]+") or "en"
  end
  function L.text_fix_file(name, text)
    run.text_fixed[#run.text_fixed + 1] = name
    return text .. "<fixed>"
  end
  function L.report_sjson_tally()
    run.tally = run.tally + 1
  end
end

-- Mirror stand-ins: each records its call and can add one redirect of its own.
local function mirror_stand_ins(L, native, run, adds)
  for _, name in ipairs(M.MIRRORS) do
    L[name] = function(claimed, list)
      run.mirrors[#run.mirrors + 1] = { name = name, claimed = claimed, lines = #list }
      local add = adds and adds[name]
      if type(add) == "table" then
        native.redirect_add(add[1], add[2])
        claimed[add[1]] = true
        list[#list + 1] = add[1] .. "\t" .. add[2]
      end
      return type(add) == "table" and 1 or 0
    end
  end
end

-- A hook that appends `suffix` and records that it ran.
function M.append_hook(run, tag, suffix)
  return function(_, text)
    run.calls[#run.calls + 1] = tag
    run.seen[#run.seen + 1] = text
    return text .. suffix
  end
end

-- What a launch records, in lists and tables filled as it runs.
local RECORDS =
  { "calls", "seen", "peeks", "sources", "text_fixed", "mirrors", "writes", "reads", "sizes" }

local function new_run(fake, opts)
  local run = { fake = fake, native = fake.native, tally = 0, config = opts.config or {} }
  for _, name in ipairs(RECORDS) do
    run[name] = {}
  end
  return run
end

-- Counts reads and size queries per path and lists written paths, in run.
local function record_native(native, run)
  local read, size, write = native.readfile, native.filesize, native.writefile
  native.readfile = function(path)
    run.reads[path] = (run.reads[path] or 0) + 1
    return read(path)
  end
  native.filesize = function(path)
    run.sizes[path] = (run.sizes[path] or 0) + 1
    return size(path)
  end
  native.writefile = function(path, data, append)
    run.writes[#run.writes + 1] = path
    return write(path, data, append)
  end
end

-- The loader table of the launch: the set part with the enabled set applied, the text-data part
-- or its stand-ins, the mirror stand-ins and the pre-bake part. Returns L, ctx.
local function loader_parts(native, G, rom, run, opts)
  local L = {}
  local ctx = part_context.new(native, G, { rom = rom, loader = L, seams = opts.seams })
  local modload = ctx.modload
  modload.part(native, "runtime/loader/sets.lua", G, ctx, L)
  L.apply_enabled_set()
  if opts.real_text_fix then
    modload.part(native, "runtime/loader/text_fix.lua", G, ctx, L)
  else
    text_fix_stand_in(L, native, run)
  end
  if opts.real_mirror then
    modload.part(native, "runtime/loader/mirror.lua", G, ctx, L)
  elseif opts.mirrors ~= false then
    mirror_stand_ins(L, native, run, type(opts.mirrors) == "table" and opts.mirrors or nil)
    for name, fn in pairs(type(opts.mirrors) == "table" and opts.mirrors or {}) do
      if type(fn) == "function" or fn == false then
        L[name] = fn or nil
      end
    end
  end
  ctx.state._sjson_passthrough = opts.passthrough == true
  modload.part(native, "runtime/loader/prebake.lua", G, ctx, L)
  return L, ctx
end

-- Registers opts.hooks through the plugin API and adds opts.sjson_files and opts.plugin_files to
-- its records.
local function register(rom, run, opts)
  for _, h in ipairs(opts.hooks or {}) do
    local fn
    if h.fn then
      local inner = h.fn
      fn = function(a, text)
        run.calls[#run.calls + 1] = h[1]
        return inner(run, a, text)
      end
    else
      fn = M.append_hook(run, tostring(h[1]) .. h[2], h[2])
    end
    rom.data.on_sjson_read_as_string(fn, h[1])
  end
  for _, r in ipairs(opts.sjson_files or {}) do
    rom.data._sjson_files[#rom.data._sjson_files + 1] = r
  end
  for _, r in ipairs(opts.plugin_files or {}) do
    rom.data._plugin_files[#rom.data._plugin_files + 1] = r
  end
end

-- opts:
--   hooks       list of { filter, suffix } (appending hook tagged filter .. suffix) or
--               { filter, fn = function(run, _, text) } registered in this order
--   sjson_files, plugin_files   registration records for rom.data
--   config      "file|section|key" -> value for rom.config.peek
--   registry    GUID -> entry placed in rom.mods
--   passthrough value of the loader's passthrough switch
--   mirrors     false: no mirror passes; table: name -> { content, target } to add, or
--               name -> function to stand in for that pass, or name -> false to leave it out
--   no_redirect true: the native table has no redirect_add
--   gc          a stand-in collectgarbage installed in the globals before the part loads
--   real_text_fix  load the loader's text-data part from the tree instead of the stand-ins
--   real_mirror load the loader's mirror part from the tree instead of the mirror stand-ins
--   seams       the loader's test seams (bake_alloc)
--   before(run) called just before the pass
--   no_run      build only
-- Returns run = { fake, native, L, rom, calls, results, writes, ... }.
function M.launch(world, opts)
  opts = opts or {}
  local fake = fake_native.new({ files = world.files, heap = false })
  fake_native.arm(fake.redirects, world.files[M.REDIRECTS])
  local native = fake.native
  local run = new_run(fake, opts)
  record_native(native, run)
  if opts.no_redirect then
    native.redirect_add = nil
  end

  local G = sandbox.globals()
  G.Q2Mods = native
  local rom = plugin_api(fake, G, run)
  if opts.gc then
    G.collectgarbage = opts.gc
  end
  for guid, entry in pairs(opts.registry or {}) do
    rom.mods[guid] = entry
  end
  local L, ctx = loader_parts(native, G, rom, run, opts)
  register(rom, run, opts)

  run.L, run.rom, run.G, run.ctx = L, rom, G, ctx
  run.log_from = #fake.lines + 1
  if opts.before then
    opts.before(run)
  end
  if not opts.no_run then
    run.results = { L.prebake_sjson() }
    world.files = fake.files
  end
  return run
end

-- Lines the pass logged (everything after the build).
M.HEAP_LINE = "^%[info%] sjson: peak Lua heap of the pass %d+%.%d MB %((.-)%)$"

-- The pass's lines, without its closing line of the peak heap (see heap_line).
function M.pass_lines(run)
  local lines = run.fake.log_since(run.log_from)
  if lines[#lines] and lines[#lines]:find(M.HEAP_LINE) then
    lines[#lines] = nil
  end
  return lines
end

-- The pass's closing line of the peak heap, or nil when it has none.
function M.heap_line(run)
  local lines = run.fake.log_since(run.log_from)
  local last = lines[#lines]
  return last and last:find(M.HEAP_LINE) and last or nil
end

-- Pass lines that start with `prefix`.
function M.lines_with(run, prefix)
  return lists.starting(M.pass_lines(run), prefix)
end

return M
