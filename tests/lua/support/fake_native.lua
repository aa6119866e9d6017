-- A fake native table over an in-memory file system, for driving runtime modules under busted.
-- The repository's mods/ tree is mounted read-only at the mods root, so real runtime files load;
-- in-memory files shadow it, and `hide` makes a mounted file look absent.
local sandbox = require("tests.lua.support.sandbox")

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

local HEAP_NOTE = "  <lua heap %d+ kb>$"

local function absent(path)
  return path .. ": No such file or directory"
end

function M.repo_path(rel)
  return REPO .. "/" .. rel
end

function M.read_repo(rel)
  return read_real(M.repo_path(rel))
end

-- The repository-relative paths of the Lua files below folder `rel`, sorted.
function M.repo_lua_files(rel)
  local find = io.popen('find "' .. M.repo_path(rel) .. '" -name "*.lua" | sort')
  local out = {}
  for path in find:lines() do
    out[#out + 1] = path:sub(#REPO + 2)
  end
  find:close()
  return out
end

-- A deployment data file of the repository (a plain table constructor), evaluated with no globals.
function M.repo_data(rel)
  local text = assert(M.read_repo(rel), "missing " .. rel)
  return assert(load(text, "=" .. rel, "t", {}))()
end

-- The record a test reads and shapes: every logged line, the in-memory files and folders, the
-- mounted files made absent, the live redirects, primitives made to fail (name -> reason) and
-- call counts per primitive.
local RECORDS = { "lines", "dirs", "hidden", "redirects", "fail", "calls" }

local function record(opts)
  local fake = { files = sandbox.copy(opts.files or {}), late_done_calls = 0 }
  for _, name in ipairs(RECORDS) do
    fake[name] = {}
  end
  return fake
end

-- The text at `path`: an in-memory file, else a mounted one unless hidden.
local function lookup_in(fake, dir, mount)
  return function(path)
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
end

-- Wraps primitive `name`: counted, and failing with `failed` and the reason set in fake.fail.
local function primitive(fake, name, failed, fn)
  return function(...)
    fake.calls[name] = (fake.calls[name] or 0) + 1
    local reason = fake.fail[name]
    if reason then
      return failed, reason
    end
    return fn(...)
  end
end

-- The names directly below `path`, folders with a trailing slash, sorted; nil when none.
local function names_below(fake, path)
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
      local head, more = p:sub(#prefix + 1):match("^([^/]+)(/?)")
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
    return nil
  end
  table.sort(names)
  return names
end

-- readfile, filesize, writefile, exists, remove, listdir and mkdir over the record.
local function file_members(t, fake, lookup)
  -- A read through a live redirect, unless the caller reads its own file.
  local function through(path, own)
    local target = not own and fake.redirects[path] or nil
    local data = target and lookup(target) or lookup(path)
    if data == nil then
      return nil, absent(path)
    end
    return data
  end
  t.readfile = primitive(fake, "readfile", nil, through)
  t.filesize = primitive(fake, "filesize", nil, function(path)
    local data, reason = through(path)
    return data and #data, reason
  end)
  t.writefile = primitive(fake, "writefile", false, function(path, data, append)
    fake.files[path] = append and ((lookup(path) or "") .. data) or data
    fake.hidden[path] = nil
    return true
  end)
  function t.exists(path)
    fake.calls.exists = (fake.calls.exists or 0) + 1
    return lookup(path) ~= nil or nil
  end
  t.remove = primitive(fake, "remove", nil, function(path)
    if lookup(path) == nil then
      return nil, absent(path)
    end
    fake.files[path] = nil
    fake.hidden[path] = true
    return true
  end)
  t.listdir = primitive(fake, "listdir", nil, function(path)
    local names = names_below(fake, path)
    if not names then
      return nil, absent(path)
    end
    return table.concat(names, "\n")
  end)
  t.mkdir = primitive(fake, "mkdir", false, function(path)
    fake.dirs[path] = true
    return true
  end)
end

-- redirect_add, redirect_count, open_lpeg, log and (unless opts.late_done is false) late_done.
local function host_members(t, fake, opts)
  t.redirect_add = primitive(fake, "redirect_add", false, function(content_path, file)
    local live = fake.redirects[content_path]
    if live ~= nil and live ~= file then
      return false, "already redirected to " .. live
    end
    fake.redirects[content_path] = file
    return true
  end)
  function t.redirect_count()
    local n = 0
    for _ in pairs(fake.redirects) do
      n = n + 1
    end
    return n
  end
  t.open_lpeg = primitive(fake, "open_lpeg", nil, function()
    return require("lpeg")
  end)
  -- With opts.heap false the heap figure the logging part adds to some lines is left out, so
  -- rigs that do not test it compare lines exactly.
  local drop = opts.heap == false and HEAP_NOTE or "$^"
  function t.log(line)
    fake.lines[#fake.lines + 1] = (tostring(line):gsub(drop, ""))
  end
  if opts.late_done ~= false then
    function t.late_done()
      fake.late_done_calls = fake.late_done_calls + 1
    end
  end
end

-- Queries over the logged lines and edits of the in-memory disk.
local function record_helpers(fake)
  -- Lines logged since index `from` (default 1), for exact assertions.
  function fake.log_since(from)
    local out = {}
    for i = from or 1, #fake.lines do
      out[#out + 1] = fake.lines[i]
    end
    return out
  end
  function fake.has_line(line)
    return fake.find_line(line, true) ~= nil
  end
  -- The first line holding `pattern` (plain text when `plain`), or nil.
  function fake.find_line(pattern, plain)
    for _, l in ipairs(fake.lines) do
      if plain and l == pattern or not plain and l:find(pattern) then
        return l
      end
    end
    return nil
  end
  -- Places a file (shadowing a mounted one) or, with text nil, makes it absent.
  function fake.put(path, text)
    fake.files[path] = text
    fake.hidden[path] = text == nil or nil
  end
end

-- opts: dir, content, phase, files (path -> text), mount (default true), late_done (default true),
-- heap (default true), without (names of members the table lacks, as on a port without them)
function M.new(opts)
  opts = opts or {}
  local fake = record(opts)
  local dir = opts.dir or "/mods"
  local mount = opts.mount ~= false and (REPO .. "/mods") or nil
  local t = { dir = dir, content = opts.content or "/content", phase = opts.phase or "early" }
  file_members(t, fake, lookup_in(fake, dir, mount))
  host_members(t, fake, opts)
  record_helpers(fake)
  for _, name in ipairs(opts.without or {}) do
    t[name] = nil
  end
  -- Forgets the lines logged so far, e.g. those of building the modules a test does not examine.
  function fake.forget_lines()
    for i = #fake.lines, 1, -1 do
      fake.lines[i] = nil
    end
  end
  fake.native = t
  return fake
end

-- A disk that outlives launches: world.files (a copy of `files`) is what each launch's fake
-- native table starts from.
function M.world(files)
  return { files = sandbox.copy(files or {}) }
end

-- Arms redirect list `text` into `redirects` as the native layer does at process start: one
-- "content<TAB>target" line each, the first line of a content path wins.
function M.arm(redirects, text)
  for line in (text or ""):gmatch("[^\n]+") do
    local content, target = line:match("^([^\t]*)\t(.*)$")
    if content and redirects[content] == nil then
      redirects[content] = target
    end
  end
end

-- A fake native table (made with `opts`) installed as Q2Mods in fresh host-like globals.
-- Returns fake, G.
function M.state(opts)
  local fake = M.new(opts)
  local G = sandbox.globals()
  G.Q2Mods = fake.native
  return fake, G
end

return M
