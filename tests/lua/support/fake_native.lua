-- A fake native table over an in-memory file system, for driving runtime modules under busted.
-- The repository's mods/ tree is mounted read-only at the mods root, so real runtime files load;
-- in-memory files shadow it, and `hide` makes a mounted file look absent.
local M = {}

local REPO = os.getenv("Q2_REPO") or "."

local function read_real(path)
  local f = io.open(path, "rb")
  if not f then
    return nil
  end
  local data = f:read("*a")
  f:close()
  return data
end

local function parent(path)
  return path:match("^(.*)/[^/]*$") or ""
end

function M.repo_path(rel)
  return REPO .. "/" .. rel
end

function M.read_repo(rel)
  return read_real(M.repo_path(rel))
end

-- opts: dir, content, phase, files (path -> text), mount (default true), late_done (default true)
function M.new(opts)
  opts = opts or {}
  local fake = {
    lines = {}, -- every logged line, in order
    files = {}, -- absolute path -> text
    dirs = {}, -- absolute path -> true
    hidden = {}, -- absolute path -> true: mounted file treated as absent
    redirects = {}, -- content path -> file
    fail = {}, -- primitive name -> reason: that primitive fails
    calls = {}, -- primitive name -> count
    late_done_calls = 0,
  }
  local dir = opts.dir or "/mods"
  local mount = opts.mount ~= false and (REPO .. "/mods") or nil
  for path, text in pairs(opts.files or {}) do
    fake.files[path] = text
  end

  local function count(name)
    fake.calls[name] = (fake.calls[name] or 0) + 1
    return fake.fail[name]
  end

  local function lookup(path)
    if fake.files[path] ~= nil then
      return fake.files[path]
    end
    if fake.hidden[path] then
      return nil
    end
    if mount and path:sub(1, #dir + 1) == dir .. "/" then
      return read_real(mount .. path:sub(#dir + 1))
    end
    return nil
  end

  local t = {
    dir = dir,
    content = opts.content or "/content",
    phase = opts.phase or "early",
  }
  function t.log(line)
    fake.lines[#fake.lines + 1] = tostring(line)
  end
  function t.readfile(path, own)
    local reason = count("readfile")
    if reason then
      return nil, reason
    end
    local target = not own and fake.redirects[path] or nil
    local data = target and lookup(target) or lookup(path)
    if data == nil then
      return nil, path .. ": No such file or directory"
    end
    return data
  end
  function t.filesize(path)
    local reason = count("filesize")
    if reason then
      return nil, reason
    end
    local target = fake.redirects[path]
    local data = target and lookup(target) or lookup(path)
    if data == nil then
      return nil, path .. ": No such file or directory"
    end
    return #data
  end
  function t.writefile(path, data, append)
    local reason = count("writefile")
    if reason then
      return false, reason
    end
    if append then
      fake.files[path] = (lookup(path) or "") .. data
    else
      fake.files[path] = data
    end
    fake.hidden[path] = nil
    return true
  end
  function t.exists(path)
    count("exists")
    if lookup(path) ~= nil then
      return true
    end
    return nil
  end
  function t.listdir(path)
    local reason = count("listdir")
    if reason then
      return nil, reason
    end
    local seen, names = {}, {}
    local function add(name)
      if not seen[name] then
        seen[name] = true
        names[#names + 1] = name
      end
    end
    local prefix = path .. "/"
    for p in pairs(fake.files) do
      if p:sub(1, #prefix) == prefix then
        local rest = p:sub(#prefix + 1)
        local head, more = rest:match("^([^/]+)(/?)")
        if head then
          add(more == "/" and (head .. "/") or head)
        end
      end
    end
    for p in pairs(fake.dirs) do
      if parent(p) == path then
        add(p:match("[^/]+$") .. "/")
      end
    end
    if #names == 0 and not fake.dirs[path] then
      return nil, path .. ": No such file or directory"
    end
    table.sort(names)
    return table.concat(names, "\n")
  end
  function t.mkdir(path)
    local reason = count("mkdir")
    if reason then
      return false, reason
    end
    fake.dirs[path] = true
    return true
  end
  function t.remove(path)
    local reason = count("remove")
    if reason then
      return nil, reason
    end
    if lookup(path) == nil then
      return nil, path .. ": No such file or directory"
    end
    fake.files[path] = nil
    fake.hidden[path] = true
    return true
  end
  function t.redirect_add(content_path, file)
    local reason = count("redirect_add")
    if reason then
      return false, reason
    end
    local live = fake.redirects[content_path]
    if live ~= nil and live ~= file then
      return false, "already redirected to " .. live
    end
    fake.redirects[content_path] = file
    return true
  end
  function t.redirect_count()
    local n = 0
    for _ in pairs(fake.redirects) do
      n = n + 1
    end
    return n
  end
  function t.open_lpeg()
    local reason = count("open_lpeg")
    if reason then
      return nil, reason
    end
    return require("lpeg")
  end
  if opts.late_done ~= false then
    function t.late_done()
      fake.late_done_calls = fake.late_done_calls + 1
    end
  end

  fake.native = t
  -- Lines logged since index `from` (default 1), for exact assertions.
  function fake.log_since(from)
    local out = {}
    for i = from or 1, #fake.lines do
      out[#out + 1] = fake.lines[i]
    end
    return out
  end
  function fake.has_line(line)
    for _, l in ipairs(fake.lines) do
      if l == line then
        return true
      end
    end
    return false
  end
  function fake.find_line(pattern)
    for _, l in ipairs(fake.lines) do
      if l:find(pattern) then
        return l
      end
    end
    return nil
  end
  return fake
end

return M
