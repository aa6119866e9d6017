-- Whether a value can be called: a function, or a table with a call metamethod (the mod-utility
-- library builds most of its entry points as callable tables). A helper shared by the loader and
-- the companion: run once per state through the module loader.
local getmetatable, type = getmetatable, type

return function(value)
  if type(value) == "function" then
    return true
  end
  local mt = type(value) == "table" and getmetatable(value)
  return type(mt) == "table" and mt.__call ~= nil
end
