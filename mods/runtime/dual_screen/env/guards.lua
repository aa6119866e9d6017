-- The ownership check and group prefixing. An empty selector means every object to several
-- engine primitives, so a call that names no owned id is refused rather than passed on.
local ctx = ...
local SEL, EVENTS = ctx.host.selectors, ctx.host.views.events
local error, ipairs, pairs, tostring, type = error, ipairs, pairs, tostring, type

local PREFIX = "Q2DS_"

local function own(id)
  if not ctx.owned_now(id) then
    error("companion rejected non-owned id " .. tostring(id), 0)
  end
end

-- Runs own on every element of a list selector; returns how many ids it tested.
local function own_list(list)
  if list == nil then
    return 0
  end
  if type(list) ~= "table" then
    error("companion primitive requires table", 0)
  end
  local n = 0
  for _, id in pairs(list) do
    own(id)
    n = n + 1
  end
  return n
end

local function check(args)
  if type(args) ~= "table" then
    error("companion primitive requires table", 0)
  end
  local tested = 0
  for _, field in ipairs({ SEL.id, SEL.destination }) do
    if args[field] ~= nil then
      own(args[field])
      tested = tested + 1
    end
  end
  tested = tested + own_list(args[SEL.ids]) + own_list(args[SEL.destinations])
  if
    args[SEL.names] ~= nil
    or args[SEL.destination_name] ~= nil
    or args[SEL.destination_names] ~= nil
  then
    error("companion rejected name selector", 0)
  end
  if tested == 0 then
    error("companion rejected unbounded primitive", 0)
  end
end

local function group(name)
  if name == nil then
    name = EVENTS
  end
  name = tostring(name)
  if name:sub(1, #PREFIX) == PREFIX then
    return name
  end
  return PREFIX .. name
end

return {
  own = own,
  check = check,
  group = group,
}
