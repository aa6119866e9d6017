-- The example plugins over the real plugin API and loader: a fake native table whose mods root
-- has examples/plugins/ staged into plugins/ and whose content root holds chosen files of
-- examples/content/, with host-like globals around both.
local fake_native = require("tests.lua.support.fake_native")
local fake_host = require("tests.lua.support.fake_host")
local loader_rig = require("tests.lua.support.loader_rig")
local rom_rig = require("tests.lua.support.rom_rig")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.EXAMPLES = "examples/plugins"
M.CONTENT = "examples/content"

-- Every file below examples/plugins/<guid>/, as paths relative to that folder.
local function plugin_files(guid)
  local dir = fake_native.repo_path(M.EXAMPLES .. "/" .. guid)
  local out = {}
  local p = io.popen("cd '" .. dir .. "' 2>/dev/null && find . -type f | sort")
  for line in p:lines() do
    out[#out + 1] = line:gsub("^%./", "")
  end
  p:close()
  return out
end

M.pinned = loader_rig.pinned
M.guid = loader_rig.guid

-- Stages the example plugins `guids` (every staged example when nil) into `files`.
function M.stage(files, guids)
  if guids == nil then
    guids = {}
    local p = io.popen("ls -1 '" .. fake_native.repo_path(M.EXAMPLES) .. "'")
    for name in p:lines() do
      guids[#guids + 1] = name
    end
    p:close()
  end
  for _, guid in ipairs(guids) do
    for _, rel in ipairs(plugin_files(guid)) do
      local text = fake_native.read_repo(M.EXAMPLES .. "/" .. guid .. "/" .. rel)
      files["/mods/plugins/" .. guid .. "/" .. rel] = text
    end
  end
  return files
end

-- opts: guids (staged plugins), content (paths below examples/content), files (more files),
-- enabled (text of enabled-mods.txt). Returns { fake, native, host, rom }.
function M.state(opts)
  opts = opts or {}
  local files = M.stage({}, opts.guids)
  for _, rel in ipairs(opts.content or {}) do
    files["/content/" .. rel] = assert(fake_native.read_repo(M.CONTENT .. "/" .. rel), rel)
  end
  for path, text in pairs(opts.files or {}) do
    files[path] = text
  end
  if opts.enabled then
    files["/mods/enabled-mods.txt"] = opts.enabled
  end
  local fake, host = fake_native.state({ files = files })
  return { fake = fake, native = fake.native, host = host, rom = rom_rig.rom(fake, host) }
end

-- The loader of a state, built the way the entry builds it.
function M.loader(st)
  st.L = sandbox.load_mods_file("runtime/loader.lua", st.host)(
    st.rom,
    st.native,
    sandbox.modload(st.host)
  )
  return st.L
end

-- Loads one pinned plugin the way the loader does (its own environment, published in the
-- registry first) and returns its environment; raises what the plugin raises.
function M.load_plugin(st, guid)
  local L = st.L or M.loader(st)
  local row
  for _, r in ipairs(L.ORDER_ALL) do
    if r.guid == guid then
      row = r
    end
  end
  assert(row, "not pinned: " .. guid)
  local env = L.new_env(row)
  local path = "/mods/plugins/" .. guid .. "/main.lua"
  st.rom.mods[guid] = env
  local chunk = assert(load(assert(st.native.readfile(path)), "@" .. path, "t", env))
  chunk()
  return env
end

-- Evaluates a host script of examples/content/Scripts in the host globals, with the engine
-- bindings its top level and the functions under test need stubbed.
function M.run_host_script(st, name)
  st.host.ScriptBodyDone = st.host.ScriptBodyDone or function() end
  fake_host.script({ G = st.host }, name)
end

return M
