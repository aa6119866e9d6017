-- Small list helpers the rigs and tests share.
local M = {}

-- The indices of the entries of `list` for which keep(entry) holds, in order.
function M.where(list, keep)
  local out = {}
  for i, entry in ipairs(list) do
    if keep(entry) then
      out[#out + 1] = i
    end
  end
  return out
end

local function pick(list, keep)
  local out = {}
  for _, i in ipairs(M.where(list, keep)) do
    out[#out + 1] = list[i]
  end
  return out
end

-- A test for text that begins with `prefix`.
function M.starts(prefix)
  return function(text)
    return text:sub(1, #prefix) == prefix
  end
end

-- The entries of `list` that begin with `prefix`, in order.
function M.starting(list, prefix)
  return pick(list, M.starts(prefix))
end

-- The entries of `list` that hold Lua pattern `pattern`, in order.
function M.matching(list, pattern)
  return pick(list, function(text)
    return text:find(pattern) ~= nil
  end)
end

-- A sorted copy of `list`.
function M.sorted(list)
  local out = { table.unpack(list) }
  table.sort(out)
  return out
end

-- The sorted names (as text) of table `t`'s keys.
function M.keys(t)
  local out = {}
  for k in pairs(t) do
    out[#out + 1] = tostring(k)
  end
  table.sort(out)
  return out
end

return M
