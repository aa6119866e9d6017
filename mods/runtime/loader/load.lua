-- Loading the pinned rows: each plugin's entry script runs in its own environment under a
-- protected call, so one plugin's failure removes only that plugin.
-- Native members used: readfile.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- what this part changes as the loader runs
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native

local ENTRY = ctx.layout.plugin_entry
local LINES = ctx.lines
local format = string.format

local function traceback(err)
  return debug.traceback(tostring(err), 2)
end

-- Compiles like the host's file loader in text mode: a precompiled chunk is refused.
local function compile(path, env)
  local text, err = native.readfile(path)
  if type(text) ~= "string" then
    -- The native reason names the path, as the host file loader's own message would.
    return nil, "cannot open " .. tostring(err)
  end
  return load(text, "@" .. path, "t", env)
end

function P.load_all()
  local loaded, failed, not_staged = {}, {}, {}
  local sjson_guid = L.guid_of("sjson")

  for _, row in ipairs(S.ORDER) do
    local guid = row.guid
    local env = L.new_env(row)
    local entry = rom.path.combine(env._PLUGIN.plugins_mod_folder_path, ENTRY)

    if row.optional and not rom.path.exists(entry) then
      not_staged[#not_staged + 1] = guid
    else
      -- Nothing else makes a plugin's own data directory, and its first write there would fail.
      rom.path.create_directory(env._PLUGIN.plugins_data_mod_folder_path)
      -- Published before the chunk runs: plugins re-enter through the registry while loading.
      rom.mods[guid] = env
      local chunk, cerr = compile(entry, env)
      if not chunk then
        rom.mods[guid] = nil
        failed[#failed + 1] = guid
        rom.log.error(format(LINES.plugin_failed, guid, tostring(cerr)))
      else
        local ok, err = xpcall(chunk, traceback)
        if ok then
          loaded[#loaded + 1] = guid
          rom.log.info(format(LINES.plugin_loaded, guid, row.version))
        else
          rom.mods[guid] = nil
          failed[#failed + 1] = guid
          rom.log.error(format(LINES.plugin_errored, guid))
          for line in tostring(err):gmatch("[^\n]+") do
            rom.log.error(format(LINES.plugin_traceback, line))
          end
          if guid == sjson_guid and S.probe_sjson then
            rom.mods[guid] = L.inert_sjson()
            rom.log.warning(
              "PROBE: substituting an inert SJSON stand-in so the rest of the chain can be"
                .. " exercised. SJSON hooks do nothing."
            )
          end
        end
      end
    end
  end

  -- Looked up as it is called: a plugin that breaks the shared string library leaves no totals
  -- line, and the tool names the launch's logging as broken.
  rom.log.info(string.format(LINES.plugins_total, #loaded, #failed, #not_staged))
  if #not_staged > 0 then
    rom.log.info(format(LINES.not_staged, table.concat(not_staged, ", ")))
  end
  S._load_result = { loaded = loaded, failed = failed, not_staged = not_staged }
  return loaded, failed
end

return P
