-- rom.data: SJSON read hooks, content registrations and package overrides. Everything here is
-- only recorded: the loader's bake applies hooks and registrations once the whole chain has run,
-- because a content plugin performs its installation inside its hooks and registers most of its
-- files from there; package overrides are applied by the loader's package wrapper.
--
-- ctx consumed: rom.log (info, warning, error), rom.path (combine, exists), rom.paths (Content,
--   plugins_data).
-- Returns the rom member data = { on_sjson_read_as_string, register_sjson_file, register_plugin_file,
--   get_hash_guid_from_string, load_package_overrides_set, mod_sjson_source, and the records
--   below }.
--
-- Records, read by the loader:
--   _sjson_read              list of { fn, filter }, in registration order. `fn` is called by the
--                            bake as fn(nil, text) and returns the new text; `filter` is the
--                            content path exactly as the plugin gave it (nil when it gave none).
--   _sjson_files             list of { engine, path }: content path, the plugin's file.
--   _plugin_files            list of { name, engine, path }.
--   _hash_names              hash identifier -> the text it was made from.
--   _package_overrides       hash identifier -> identifier list exactly as registered.
--   _package_override_names  package name -> list of package names that replaces it.
local ctx = ...

local rom = ctx.rom

local SJSON_TREE = ctx.plugins.sjson.folder
local SJSON_MARKER = "/" .. SJSON_TREE .. "/"
local CONTENT_MARKER = "/Content/"
local HASH_SEED = 5381
local HASH_MODULUS = 4294967296

local data = {
  _sjson_read = {},
  _sjson_files = {},
  _plugin_files = {},
  _hash_names = {},
  _package_overrides = {},
  _package_override_names = {},
}

local function slashes(p)
  return (tostring(p):gsub("\\", "/"))
end

-- The part of `path` after the first occurrence of `marker`, or nil.
local function below(path, marker)
  local p = slashes(path)
  local _, stop = p:find(marker, 1, true)
  if not stop then
    return nil
  end
  return p:sub(stop + 1)
end

function data.on_sjson_read_as_string(fn, filter)
  data._sjson_read[#data._sjson_read + 1] = { fn = fn, filter = filter }
end

function data.register_sjson_file(path)
  local rest = below(path, SJSON_MARKER)
  if not rest then
    rom.log.warning(
      "register_sjson_file: not under " .. SJSON_TREE .. "/, ignored: " .. tostring(path)
    )
    return false
  end
  local engine = rom.path.combine(rom.paths.Content, "Game/" .. rest)
  data._sjson_files[#data._sjson_files + 1] = { engine = engine, path = path }
  return true
end

function data.register_plugin_file(name, path)
  local rest = below(path, CONTENT_MARKER)
  if not rest then
    rom.log.warning("register_plugin_file: not under a mod Content/, ignored: " .. tostring(path))
    return false
  end
  local engine = rom.path.combine(rom.paths.Content, rest)
  data._plugin_files[#data._plugin_files + 1] = { name = name, engine = engine, path = path }
  return true
end

-- djb2 modulo 2^32 in plain arithmetic: h * 33 + byte stays below 2^38, exact in a double.
local function djb2(s)
  local h = HASH_SEED
  for i = 1, #s do
    h = (h * 33 + s:byte(i)) % HASH_MODULUS
  end
  return h
end

-- Whole numbers as digits: "%d" would go through a C long, which is 32 bits on some devices.
local function id_text(id)
  if type(id) == "number" and id == math.floor(id) and math.abs(id) < 2 ^ 53 then
    return string.format("%.0f", id)
  end
  return tostring(id)
end

function data.get_hash_guid_from_string(s)
  s = tostring(s)
  local id = djb2(s)
  local earlier = data._hash_names[id]
  if earlier ~= nil and earlier ~= s then
    rom.log.error(
      string.format(
        "get_hash_guid_from_string: COLLISION %s -> %q and %q; the package override for one of"
          .. " them will be wrong",
        id_text(id),
        earlier,
        s
      )
    )
  end
  data._hash_names[id] = s
  return id
end

function data.load_package_overrides_set(hash, list)
  -- nil and NaN cannot be table keys; such an identifier was never produced either.
  if hash ~= nil and hash == hash then
    data._package_overrides[hash] = list
  end
  local name = hash ~= nil and hash == hash and data._hash_names[hash] or nil
  if name == nil then
    rom.log.warning(
      "load_package_overrides_set: id "
        .. id_text(hash)
        .. " was never produced by get_hash_guid_from_string -- ignored"
    )
    return false
  end
  local names = {}
  if type(list) == "table" then
    for _, id in ipairs(list) do
      local entry = id ~= nil and id == id and data._hash_names[id] or nil
      if entry == nil then
        rom.log.warning(
          "load_package_overrides_set("
            .. name
            .. "): entry "
            .. id_text(id)
            .. " has no known name -- dropped"
        )
      else
        names[#names + 1] = entry
      end
    end
  end
  data._package_override_names[name] = names
  rom.log.info(string.format("package override: %s -> { %s }", name, table.concat(names, ", ")))
  return true
end

function data.mod_sjson_source(engine_path, guids)
  if engine_path == nil or type(guids) ~= "table" then
    return nil
  end
  local base = rom.path.combine(rom.paths.Content, "Game/")
  local p = slashes(engine_path)
  if p:sub(1, #base) ~= base then
    return nil
  end
  local rest = p:sub(#base + 1)
  for _, guid in ipairs(guids) do
    local candidate =
      rom.path.combine(rom.paths.plugins_data, tostring(guid) .. SJSON_MARKER .. rest)
    if rom.path.exists(candidate) then
      return candidate
    end
  end
  return nil
end

return { data = data }
