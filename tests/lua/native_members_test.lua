-- The port's contract, read from the runtime's own files: every file that uses native members
-- names them in its header, uses only the members a port's table must hold as required ones,
-- and tests every optional member it calls before the call.
local fake_native = require("tests.lua.support.fake_native")

-- What a port's table must hold, and what it may leave out (the project's own `filesize` and
-- the companion bridge among the latter).
local REQUIRED = {}
for name in ("dir phase log readfile writefile mkdir remove redirect_count open_lpeg"):gmatch("%S+") do
  REQUIRED[name] = true
end
local OPTIONAL = {}
local MAY_LACK = "content exists listdir redirect_add load_bank late_done"
  .. " filesize heap_peak redirect_maps writefile_parts"
for name in MAY_LACK:gmatch("%S+") do
  OPTIONAL[name] = true
end
local function optional(name)
  return OPTIONAL[name] or name:match("^dualscreen_") ~= nil
end
local ANY_BRIDGE = "every dualscreen_ member by name"

-- The header: the leading comment lines, continuation lines joined.
local function header_of(text)
  local parts = {}
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    if line:sub(1, 2) ~= "--" then
      break
    end
    parts[#parts + 1] = (line:gsub("^%-%-%s*", ""))
  end
  return table.concat(parts, " ")
end

local function split(list)
  local out = {}
  for item in list:gmatch("[^,]+") do
    out[#out + 1] = (item:gsub("^%s+", ""):gsub("%s+$", ""):gsub(",.*$", ""))
  end
  return out
end

-- The declared members: required and optional, or nil when the header names none.
local function declared(header)
  local list, all_optional = header:match("native %(([^)]*)%)"), false
  if not list then
    local tag
    tag, list = header:match("Native members used( ?[^:]*): ([^.]*)%.")
    all_optional = tag == " (all optional)"
  end
  if not list then
    return nil
  end
  local required, opt = list:match("^(.-);%s*optional: (.*)$")
  if not required and list:match("^optional: ") then
    required, opt = "", list:sub(#"optional: " + 1)
  elseif not required then
    required, opt = list, ""
    if all_optional then
      required, opt = "", list
    end
  end
  -- "readfile, which follows redirects": a remark after the name is not a member.
  local req = {}
  for _, name in ipairs(split(required)) do
    req[#req + 1] = name:match("^[%w_]+")
  end
  return req, split(opt)
end

-- The members the code uses (comments dropped).
local function used(text)
  local code = text:gsub("%-%-[^\n]*", "")
  local out = {}
  for name in code:gmatch("native%.([%a_][%w_]*)") do
    if name:sub(1, 1) ~= "_" and name ~= "run_late" then
      out[name] = true
    end
  end
  for name in code:gmatch('bridge[%w_]*%(%s*"(dualscreen_[%w_]+)"') do
    out[name] = true
  end
  return out, code
end

local function set_of(list)
  local out = {}
  for _, name in ipairs(list) do
    out[name] = true
  end
  return out
end

local function sorted_keys(set)
  local out = {}
  for k in pairs(set) do
    out[#out + 1] = k
  end
  table.sort(out)
  return out
end

-- True when the code tests `name` before calling it: by its type or by its truth.
local function feature_tested(code, name)
  local n = name:gsub("_", "%%_")
  return code:find("type%(native%." .. n .. "%)") ~= nil
    or code:find("native%." .. n .. "%s*[~=]=") ~= nil
    or code:find("native%." .. n .. "%s+and") ~= nil
    or code:find("if native%." .. n .. "%s+then") ~= nil
end

describe("the runtime's native members", function()
  for _, rel in ipairs(fake_native.repo_lua_files("mods")) do
    local text = fake_native.read_repo(rel)
    local uses, code = used(text)
    local req, opt = declared(header_of(text))
    local generic = opt and set_of(opt)[ANY_BRIDGE]
    if next(uses) ~= nil or req ~= nil then
      it(rel .. " names what it uses and tests what a port may lack", function()
        assert(req, rel .. ": the header names no native members")
        local names = set_of(req)
        for _, name in ipairs(opt) do
          if name ~= ANY_BRIDGE then
            names[name] = true
          end
        end
        assert.are.same(sorted_keys(uses), sorted_keys(names))
        for _, name in ipairs(req) do
          assert(REQUIRED[name], rel .. ": " .. name .. " is not a member every port has")
        end
        for _, name in ipairs(opt) do
          assert(name == ANY_BRIDGE or optional(name), rel .. ": " .. name .. " is required")
          local called = code:find("native%." .. name:gsub("_", "%%_") .. "%s*%(")
            or code:find("pcall%(native%." .. name:gsub("_", "%%_"))
          if called and OPTIONAL[name] then
            assert(feature_tested(code, name), rel .. ": " .. name .. " is called untested")
          end
        end
        assert(not generic or rel:match("dual_screen/env/lookup%.lua$"))
      end)
    end
  end
end)
