-- Stand-ins for rom's log levels and path helpers, for rigs that test a loader part without the
-- real plugin API. The real rules are tested in rom_log_paths_test.lua.
local M = {}

-- Arguments joined by single blanks, as the log levels join them.
function M.join(...)
  local parts = {}
  for i = 1, select("#", ...) do
    parts[i] = tostring((select(i, ...)))
  end
  return table.concat(parts, " ")
end

function M.strip_bom(text)
  if type(text) == "string" and text:sub(1, 3) == "\239\187\191" then
    return text:sub(4)
  end
  return text
end

function M.normalize(p)
  if p == nil then
    return nil
  end
  return (tostring(p):gsub("\\", "/"):gsub("/+", "/"))
end

-- An absolute part (or a drive-letter part) restarts the path.
function M.combine(...)
  local out
  for i = 1, select("#", ...) do
    local part = select(i, ...)
    if part ~= nil and part ~= "" then
      part = M.normalize(part)
      if out == nil or part:match("^/") or part:match("^%a:") then
        out = part
      else
        out = out:gsub("/+$", "") .. "/" .. part:gsub("^/+", "")
      end
    end
  end
  return out or ""
end

-- The info, warning and error levels, logging through `native.log` with their prefixes; debug
-- lines are off, as they are without the debug marker.
function M.log(native)
  local function level(prefix)
    return function(...)
      native.log(prefix .. M.join(...))
    end
  end
  return {
    info = level("[info] "),
    warning = level("[warn] "),
    error = level("[error] "),
    debug = function() end,
  }
end

-- The part of the plugin API that every loader rig stands in for: the log levels, the path
-- helpers over `native` and the directory table, with the data directory and the content root
-- the rig names. The rig adds what its part needs beyond these.
function M.rom(native, data_dir, content)
  return {
    log = M.log(native),
    _strip_bom = M.strip_bom,
    path = {
      normalize = M.normalize,
      combine = M.combine,
      exists = function(p)
        return native.exists(M.normalize(p)) ~= nil
      end,
      create_directory = function(p)
        local ok, reason = native.mkdir(M.normalize(p))
        if not ok then
          native.log("[warn] create_directory failed: " .. p .. " " .. tostring(reason))
        end
        return ok and true or false
      end,
    },
    paths = {
      Ship = native.dir,
      plugins = native.dir .. "/plugins",
      plugins_data = data_dir,
      config = native.dir .. "/config",
      Content = content,
    },
  }
end

return M
