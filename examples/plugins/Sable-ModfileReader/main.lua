-- Modfile interpreter: reads the `modfile.txt` of every loaded plugin and carries out its
-- directives at the host's import events. One directive per line, "#" starts a comment:
--   Load Priority <n>     modfiles run by ascending priority (default 100), then by GUID
--   To "<target>"         the host script (or content file, for SJSON) that the lines below name
--   Top Import "<file>"   run the plugin's file in the host globals before the target script
--   Import "<file>"       run the plugin's file in the host globals after the target script
--   SJSON "<file>"        merge the plugin's SJSON file into the target content file
-- SJSON patches are registered with the SJSON library while the post-import events run.
--
-- Exports: modfiles, parse, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local ENVKIT = "Marlow-EnvKit"
local EVENTS = "Marlow-ImportEvents"
local SETTINGS = "Marlow-Settings"
local SJSON = "Brennic-SJSON"
local MODFILE = "modfile.txt"
local DEFAULT_PRIORITY = 100

local type, tostring, error, pcall, ipairs, pairs, tonumber =
  type, tostring, error, pcall, ipairs, pairs, tonumber
local format, sort = string.format, table.sort

local function need(guid)
  local entry = rom.mods[guid]
  if type(entry) ~= "table" then
    error(_PLUGIN.guid .. " needs " .. guid .. ", which is not loaded")
  end
  return entry
end

local envkit, events, settings, sjson = need(ENVKIT), need(EVENTS), need(SETTINGS), need(SJSON)

local config = settings.bind_table(_PLUGIN, {
  Modfiles = { Enabled = true, LogDirectives = false },
}, {
  ["Modfiles.Enabled"] = "Carry out the modfiles of the loaded plugins",
  ["Modfiles.LogDirectives"] = "Log every directive as it is carried out",
})

-- Words and double-quoted texts of one line.
local function tokens(line)
  local out, pos = {}, 1
  while true do
    local s = line:find("%S", pos)
    if s == nil then
      return out
    end
    if line:sub(s, s) == '"' then
      local e = line:find('"', s + 1, true)
      if e == nil then
        return nil, "unterminated quote"
      end
      out[#out + 1] = line:sub(s + 1, e - 1)
      pos = e + 1
    else
      local e = line:find('[%s"]', s) or #line + 1
      out[#out + 1] = line:sub(s, e - 1)
      pos = e
    end
  end
end

-- A modfile's text -> { priority = n, directives = { { op, target, file, line } } }, and a list of
-- problems (each "line N: ..."). Bad lines are skipped; the rest still counts.
function parse(text)
  local result = { priority = DEFAULT_PRIORITY, directives = {} }
  local problems = {}
  local target
  local n = 0
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    n = n + 1
    line = line:gsub("\r$", ""):gsub("#.*$", "")
    local t, err = tokens(line)
    if t == nil then
      problems[#problems + 1] = format("line %d: %s", n, err)
    elseif #t > 0 then
      local op = t[1]
      if op == "Load" and t[2] == "Priority" and tonumber(t[3]) then
        result.priority = tonumber(t[3])
      elseif op == "To" and t[2] then
        target = t[2]
      elseif
        (op == "Top" and t[2] == "Import" and t[3])
        or (op == "Import" and t[2])
        or (op == "SJSON" and t[2])
      then
        local kind = op == "Top" and "top_import" or op == "Import" and "import" or "sjson"
        local file = op == "Top" and t[3] or t[2]
        if target == nil then
          problems[#problems + 1] = format("line %d: %s without a To line", n, op)
        else
          result.directives[#result.directives + 1] =
            { op = kind, target = target, file = file, line = n }
        end
      else
        problems[#problems + 1] = format("line %d: unknown directive %q", n, op)
      end
    end
  end
  return result, problems
end

-- Loaded plugins' modfiles, in running order: { guid, folder, priority, directives }.
modfiles = nil

local function scan()
  local found = {}
  for guid, entry in pairs(rom.mods) do
    local plugin = type(entry) == "table" and rawget(entry, "_PLUGIN")
    local folder = type(plugin) == "table" and plugin.plugins_mod_folder_path
    if folder then
      local path = rom.path.combine(folder, MODFILE)
      local f = rom.path.exists(path) and io.open(path, "r")
      if f then
        local text = f:read("*a")
        f:close()
        local parsed, problems = parse(text)
        for _, problem in ipairs(problems) do
          rom.log.warning("modfile: " .. guid .. " " .. problem)
        end
        found[#found + 1] = {
          guid = guid,
          folder = folder,
          priority = parsed.priority,
          directives = parsed.directives,
        }
      end
    end
  end
  sort(found, function(a, b)
    if a.priority ~= b.priority then
      return a.priority < b.priority
    end
    return a.guid < b.guid
  end)
  return found
end

local function each(op, target, fn)
  for _, mf in ipairs(modfiles) do
    for _, d in ipairs(mf.directives) do
      if d.op == op and (target == nil or d.target == target) then
        if config.Modfiles.LogDirectives then
          rom.log.info(
            format("modfile: %s line %d: %s %s -> %s", mf.guid, d.line, op, d.file, d.target)
          )
        end
        local ok, err = pcall(fn, mf, d)
        if not ok then
          rom.log.error(
            format(
              "modfile: %s line %d: %s %s failed: %s",
              mf.guid,
              d.line,
              op,
              d.file,
              tostring(err)
            )
          )
        end
      end
    end
  end
end

local function run_import(mf, d)
  envkit.import(rom.path.combine(mf.folder, d.file), rom.game)
end

local function sjson_target(target)
  if target:find("^/") or target:find("^%a:") then
    return target
  end
  return rom.path.combine(rom.paths.Content, target)
end

local function register_sjson(mf, d)
  local patch, err = sjson.decode_file(rom.path.combine(mf.folder, d.file))
  if patch == nil then
    error(err, 0)
  end
  local ok, herr = sjson.hook(sjson_target(d.target), function(data)
    return sjson.merge_order(data, patch)
  end)
  if not ok then
    error(herr, 0)
  end
end

local sjson_done = false

events.on_pre_import(function(script)
  if not config.Modfiles.Enabled then
    return
  end
  modfiles = modfiles or scan()
  each("top_import", script, run_import)
end)

events.on_post_import(function(script)
  if not config.Modfiles.Enabled then
    return
  end
  modfiles = modfiles or scan()
  if not sjson_done then
    sjson_done = true
    each("sjson", nil, register_sjson)
  end
  each("import", script, run_import)
end)
