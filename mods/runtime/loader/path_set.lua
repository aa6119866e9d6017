-- Sets of paths for the tables that hold many of them. Lua 5.2 hashes a string longer than 31
-- bytes from a sample of its bytes, so paths that differ only in a few digits (numbered files)
-- can share one hash, and a table keyed by them degrades to a list. Here a path is keyed by its
-- last 31 bytes, which are hashed in full; paths that share them go one level down, keyed by the
-- 31 bytes before, and so on. A slot holds the one path that reached it, or the next level.
local sub = string.sub

local M = {}

local PIECE = 31

-- The level-th piece of 31 bytes from the end of `p`; "" once the path has run out. Two distinct
-- paths always differ in some piece.
local function piece(p, level)
  local e = #p - (level - 1) * PIECE
  if e <= 0 then
    return ""
  end
  local s = e - PIECE + 1
  return sub(p, s > 1 and s or 1, e)
end

function M.new()
  return {}
end

-- Adds `p`; true when it was not in the set yet.
function M.add(set, p)
  local node, level = set, 1
  while true do
    local k = piece(p, level)
    local v = node[k]
    if v == nil then
      node[k] = p
      return true
    end
    if v == p then
      return false
    end
    if type(v) == "string" then
      local down = { [piece(v, level + 1)] = v }
      node[k] = down
      v = down
    end
    node, level = v, level + 1
  end
end

function M.has(set, p)
  local node, level = set, 1
  while true do
    local v = node[piece(p, level)]
    if type(v) ~= "table" then
      return v == p
    end
    node, level = v, level + 1
  end
end

return M
