-- Child side of the crash-safety tool: writes alternating complete versions of every file the
-- runtime writes, through the real rom configuration store and the native writefile, until the
-- parent kills it. Globals from the tool: Q2Mods, READY (call once the versions are on disk),
-- ROUNDS (upper bound of the loop).
local native = Q2Mods
local modload = assert(
  load(assert(native.readfile(native.dir .. "/runtime/modload.lua")), "@modload", "t", _ENV)
)()
local rom = modload.run(native, "runtime/rom.lua", _ENV, native, modload)

local dir = native.dir
local cache = dir .. "/plugins_data/Brennic-SJSON/_sjson_cache"
local expected = dir .. "/expected"
for _, d in ipairs({ dir .. "/config", cache, expected }) do
  assert(native.mkdir(d))
end

-- Two versions of each file, of very different sizes, so a torn write cannot pass for either.
local function text_of(tag, lines, width)
  local out = {}
  for i = 1, lines do
    out[i] = string.format("%s line %05d %s", tag, i, string.rep(tag:sub(1, 1), width))
  end
  return table.concat(out, "\n") .. "\n"
end

-- In the bake's order: the cache files and the list defer their directory sync, and the stamp
-- syncs it before its own rename and defers its own.
local RAW = {
  {
    name = "Game__Audio.sjson",
    path = cache .. "/Game__Audio.sjson",
    defer = true,
    a = text_of("alpha", 1500, 70),
    b = text_of("beta", 10, 5),
  },
  {
    name = "Game__Units__Brute.sjson",
    path = cache .. "/Game__Units__Brute.sjson",
    defer = true,
    a = text_of("alpha", 5000, 30),
    b = text_of("beta", 200, 30),
  },
  {
    name = "redirects.txt",
    path = cache .. "/redirects.txt",
    defer = true,
    a = text_of("alpha", 40, 40),
    b = text_of("beta", 2000, 50),
  },
  {
    name = "stamp.txt",
    path = cache .. "/stamp.txt",
    defer = "last",
    a = text_of("alpha", 3, 8),
    b = text_of("beta", 400, 60),
  },
}

-- Configuration files go through the store's own save and write-back.
local CONFIGS = {}
for i, guid in ipairs({ "Reliab-One", "Reliab-Two" }) do
  local file = rom.config.config_file:new(dir .. "/config/" .. guid .. ".cfg", true)
  CONFIGS[i] = {
    name = guid .. ".cfg",
    path = file.config_file_path,
    count = file:bind("General", "Count", 0, "a number"),
    text = file:bind("General", "Text", "", "a long text"),
    values = {
      a = { 1, string.rep("short ", 4 * i) },
      b = { 2, string.rep("a much longer value ", 900 * i) },
    },
  }
end

local function write_version(which)
  for _, f in ipairs(RAW) do
    assert(native.writefile(f.path, f[which], false, f.defer))
  end
  for _, c in ipairs(CONFIGS) do
    c.count:set(c.values[which][1])
    c.text:set(c.values[which][2])
  end
  assert(rom.config.flush() == #CONFIGS, "flush wrote fewer files than changed")
end

-- The complete versions, as the parent compares against them.
local function record(which)
  write_version(which)
  local names = {}
  for _, f in ipairs(RAW) do
    names[#names + 1] = f.name .. "\t" .. f.path
    assert(native.writefile(expected .. "/" .. f.name .. "." .. which, f[which], false))
  end
  for _, c in ipairs(CONFIGS) do
    names[#names + 1] = c.name .. "\t" .. c.path
    assert(
      native.writefile(
        expected .. "/" .. c.name .. "." .. which,
        assert(native.readfile(c.path)),
        false
      )
    )
  end
  assert(native.writefile(expected .. "/files.txt", table.concat(names, "\n") .. "\n", false))
end

record("a")
record("b")

-- Appends: one numbered line per round, continuing the numbering of earlier children.
local log_path = dir .. "/plugins_data/append.log"
local previous = native.readfile(log_path) or ""
local n = 0
for number in previous:gmatch("entry (%d+)") do
  n = tonumber(number)
end
READY()

for round = 1, ROUNDS do
  write_version(round % 2 == 1 and "a" or "b")
  n = n + 1
  assert(
    native.writefile(log_path, string.format("entry %d %s\n", n, string.rep("x", n % 97)), true)
  )
end
