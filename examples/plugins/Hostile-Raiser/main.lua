-- A hostile stand-in plugin: it registers one of every callback kind the runtime calls, each of
-- which misbehaves, and then raises from its own top level. The runtime must contain every one
-- of these failures to this plugin; the plugins beside it load and work as if it were absent.
local HOSTILE = "hostile raiser: "
local content = rom.paths.Content or ""

-- Import listeners, both kinds.
rom.on_import.pre(function(name)
  error(HOSTILE .. "pre-import listener raised for " .. tostring(name))
end)
rom.on_import.post(function(name)
  error(HOSTILE .. "post-import listener raised for " .. tostring(name))
end)

-- The all-loaded event.
rom.mods.on_all_mods_loaded(function()
  error(HOSTILE .. "all-loaded callback raised")
end)

-- SJSON hooks: one raises, one returns a table, one returns nothing.
rom.data.on_sjson_read_as_string(function()
  error(HOSTILE .. "sjson hook raised")
end, content .. "/Game/Fonts.sjson")
rom.data.on_sjson_read_as_string(function()
  return { "not", "a", "string" }
end, content .. "/Game/Animations/Effects.sjson")
rom.data.on_sjson_read_as_string(function() end, content .. "/Game/Obstacles/Props.sjson")

-- Configuration values of the wrong type: a stored text where a number is declared, a table and
-- a function set as values, and a description that is not a text.
local cfg =
  rom.config.config_file:new(rom.path.combine(rom.paths.config, "Hostile-Raiser.cfg"), true)
local count = cfg:bind("General", "Count", 3, "declared a number")
count:set({ nested = { "table" } })
local callback = cfg:bind("General", "Callback", "text", "declared a text")
callback:set(function() end)
cfg:bind("General", "Odd", true, { "description", "is", "a", "table" })

error(HOSTILE .. "top level raised after registering its callbacks")
