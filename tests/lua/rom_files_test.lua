-- The plugin-facing io and os replacements and their lazy file handle.
local fake_native = require("tests.lua.support.fake_native")
local rom_rig = require("tests.lua.support.rom_rig")

local ROOT = "/storage/emulated/0/q2/mods"
local DATA = ROOT .. "/plugins_data/p"

local function build(opts)
  opts = opts or {}
  opts.dir = opts.dir or ROOT
  local fake, G = fake_native.state(opts)
  if opts.host_os then
    G.os = opts.host_os
  end
  local ctx = rom_rig.parts(fake, { "log_paths", "files" }, G)
  return fake, ctx.iolib, ctx.oslib, ctx
end

-- A read handle over `text`.
local function reader(text)
  local _, io = build({ files = { ["/t/f"] = text } })
  return assert(io.open("/t/f"))
end

describe("read formats", function()
  -- Each case: file text, the formats read in turn, the results expected (nil as "<nil>").
  local cases = {
    { "abc", { 1, 5, 1 }, { "a", "bc", "<nil>" } },
    { "abc", { 0, 3, 0 }, { "", "abc", "<nil>" } },
    { "", { 0, "a", "l" }, { "<nil>", "", "<nil>" } },
    { "x\ny", { "a", "a" }, { "x\ny", "" } },
    { "x\ny", { "*a" }, { "x\ny" } },
    { "one\ntwo\n", { "l", "l", "l" }, { "one", "two", "<nil>" } },
    { "one\ntwo", { "*l", "*l", "*l" }, { "one", "two", "<nil>" } },
    { "one\r\ntwo\r\n", { "l", "l" }, { "one", "two" } },
    { "one\r\ntwo\r\n", { "L", "*L", "L" }, { "one\r\n", "two\r\n", "<nil>" } },
    { "last\r", { "L" }, { "last" } },
    { "a\r\r\nb", { "l", "l" }, { "a\r", "b" } },
    { "\n\n", { "l", "l", "l" }, { "", "", "<nil>" } },
    { "line", { "line" }, { "line" } },
    { "x\ny", { "*" }, { "x" } },
    { " 12 34", { "n", "n", "n" }, { 12, 34, "<nil>" } },
    { "\t\n-7.25rest", { "n", "a" }, { -7.25, "rest" } },
    { "3.x", { "n", "a" }, { 3, "x" } },
    { "  abc", { "n", "a" }, { "<nil>", "  abc" } },
    { "-x", { "*n", "a" }, { "<nil>", "-x" } },
    { "12\n13", { "n", "l", "l" }, { 12, "", "13" } },
  }
  for _, case in ipairs(cases) do
    local text, fmts, want = case[1], case[2], case[3]
    local shown = {}
    for i, f in ipairs(fmts) do
      shown[i] = ("%q"):format(f)
    end
    it(("reads %q with %s"):format(text, table.concat(shown, ", ")), function()
      local f = reader(text)
      for i, fmt in ipairs(fmts) do
        local got = f:read(fmt)
        if got == nil then
          got = "<nil>"
        end
        assert.are.equal(want[i], got, "read #" .. i .. " with " .. tostring(fmt))
      end
    end)
  end

  it("reads a line by default", function()
    local f = reader("first\nsecond")
    assert.are.equal("first", f:read())
    assert.are.equal("second", f:read())
    assert.is_nil(f:read())
  end)

  it("iterates lines with the handle's lines", function()
    local f = reader("a\r\nb\n\nc")
    local got = {}
    for line in f:lines() do
      got[#got + 1] = line
    end
    assert.are.same({ "a", "b", "", "c" }, got)
    local g = reader("1 2 3")
    local nums = {}
    for n in g:lines("n") do
      nums[#nums + 1] = n
    end
    assert.are.same({ 1, 2, 3 }, nums)
  end)
end)

describe("seek", function()
  it("moves by whence and offset and returns the position less one", function()
    local f = reader("0123456789")
    assert.are.equal(0, f:seek())
    assert.are.equal(4, f:seek("set", 4))
    assert.are.equal("4", f:read(1))
    assert.are.equal(7, f:seek("cur", 2))
    assert.are.equal(10, f:seek("end"))
    assert.are.equal(7, f:seek("end", -3))
    assert.are.equal("789", f:read("a"))
    assert.are.equal(2, f:seek("other", -8))
    assert.are.equal(12, f:seek("set", 12))
    assert.is_nil(f:read(1))
  end)
  it("measures a write handle by its empty data, not its pending output", function()
    local _, io = build()
    local f = io.open(DATA .. "/w.txt", "w")
    f:write("pending text")
    assert.are.equal(0, f:seek("end"))
  end)
end)

describe("iolib.open for reading", function()
  it("costs one existence test and no read until the first read", function()
    local fake, io = build({ files = { ["/t/big.bank"] = "BYTES" } })
    local reads, stats = fake.calls.readfile, fake.calls.exists
    local f = assert(io.open("/t/big.bank", "rb"))
    assert.are.equal(stats + 1, fake.calls.exists)
    assert.are.equal(reads, fake.calls.readfile)
    assert.is_nil(f.data)
    assert.is_true(f:close())
    assert.are.equal(reads, fake.calls.readfile)
    local g = assert(io.open("/t/big.bank"))
    assert.are.equal("BYTES", g:read("a"))
    assert.are.equal(reads + 1, fake.calls.readfile)
  end)
  it("fails with the path and 'no such file' when the file is absent", function()
    local _, io = build()
    local f, err = io.open("\\t\\none.txt")
    assert.is_nil(f)
    assert.are.equal("/t/none.txt: no such file", err)
  end)
  it("keeps the path as given, backslashes turned", function()
    local _, io = build({ files = { ["/t//A/b.txt"] = "x" } })
    local f = assert(io.open("\\t\\\\A\\b.txt"))
    assert.are.equal("/t//A/b.txt", f.path)
    assert.are.equal("x", f:read("a"))
    assert.is_false(f.writing)
  end)
  it("holds an empty text when the deferred read fails", function()
    local fake, io = build({ files = { ["/t/f"] = "x" } })
    local f = assert(io.open("/t/f"))
    fake.fail.readfile = "EIO"
    assert.is_nil(f:read("l"))
    assert.are.equal("", f:read("a"))
  end)
  it("reads at once without the exists primitive", function()
    local fake, io = build({ files = { ["/t/f"] = "now" }, without = { "exists" } })
    local f = assert(io.open("/t/f"))
    assert.are.equal("now", f.data)
    fake.files["/t/f"] = "later"
    assert.are.equal("now", f:read("a"))
    local g, err = io.open("/t/none")
    assert.is_nil(g)
    assert.are.equal("/t/none: /t/none: No such file or directory", err)
  end)
end)

describe("iolib.open for writing", function()
  it("creates nothing and leaves an existing file untouched without a write", function()
    local old = DATA .. "/old.txt"
    local fake, io = build({ files = { [old] = "keep" } })
    assert.is_truthy(io.open(old, "w"):close())
    assert.is_truthy(io.open(DATA .. "/new.txt", "w"):close())
    assert.are.equal("keep", fake.files[old])
    assert.is_nil(fake.files[DATA .. "/new.txt"])
    assert.is_nil(fake.calls.writefile)
  end)
  it("replaces on the first flush and appends on every later one", function()
    local p = DATA .. "/log.txt"
    local fake, io = build({ files = { [p] = "old" } })
    local f = assert(io.open(p, "w"))
    assert.are.equal(f, f:write("a", 1, "b"))
    assert.are.equal("old", fake.files[p])
    assert.are.equal(f, f:flush())
    assert.are.equal("a1b", fake.files[p])
    f:write("c")
    assert.are.equal(f, f:flush())
    assert.are.equal(f, f:flush())
    f:write("d", 2.5)
    assert.are.equal(f, f:close())
    assert.are.equal("a1bcd2.5", fake.files[p])
    assert.are.equal(3, fake.calls.writefile)
  end)
  it("appends from the first flush in an append mode", function()
    local p = DATA .. "/app.txt"
    local fake, io = build({ files = { [p] = "x" } })
    for _, mode in ipairs({ "a", "a+", "ab" }) do
      local f = assert(io.open(p, mode))
      f:write(mode)
      f:close()
    end
    assert.are.equal("xaa+ab", fake.files[p])
  end)
  it("treats w+ and wb as replacing write modes", function()
    local p = DATA .. "/w.txt"
    local fake, io = build({ files = { [p] = "x" } })
    for _, mode in ipairs({ "w+", "wb" }) do
      local f = assert(io.open(p, mode))
      assert.is_true(f.writing)
      assert.is_false(f.append)
      f:write(mode)
      f:close()
    end
    assert.are.equal("wb", fake.files[p])
  end)
  it("keeps the pending text over a failed flush, so the retry replaces the file whole", function()
    local p = DATA .. "/fail.txt"
    local fake, io = build({ files = { [p] = "old" } })
    local f = assert(io.open(p, "w"))
    f:write("a")
    f:write("b")
    fake.fail.writefile = "ENOSPC"
    local ok, reason = f:flush()
    assert.is_nil(ok)
    assert.are.equal("ENOSPC", reason)
    assert.are.equal("old", fake.files[p])
    fake.fail.writefile = nil
    assert.are.equal(f, f:flush())
    assert.are.equal("ab", fake.files[p])
    f:write("c")
    assert.are.equal(f, f:close())
    assert.are.equal("abc", fake.files[p])
  end)
  it("closes with the flush's failure", function()
    local fake, io = build()
    local f = assert(io.open(DATA .. "/c.txt", "w"))
    f:write("x")
    fake.fail.writefile = "EROFS"
    local ok, reason = io.close(f)
    assert.is_nil(ok)
    assert.are.equal("EROFS", reason)
  end)
  it("never writes output pending on a read handle", function()
    local p = DATA .. "/r.txt"
    local fake, io = build({ files = { [p] = "text" } })
    local f = assert(io.open(p))
    assert.are.equal(f, f:write("more"))
    assert.are.equal(f, f:flush())
    assert.is_true(f:close())
    assert.are.equal("text", fake.files[p])
    assert.is_nil(fake.calls.writefile)
  end)
end)

describe("iolib", function()
  it("hands out stdout as the very result of output, and never writes it", function()
    local fake, io = build()
    assert.are.equal(io.stdout, io.output())
    assert.is_true(rawequal(io.stdout, io.output("ignored")))
    assert.are.equal("<stdout>", io.stdout.path)
    assert.are.equal("", io.stdout.data)
    assert.is_false(io.stdout.writing)
    io.output():write("hello", "\n")
    assert.are.equal(io.stdout, io.stdout:flush())
    assert.is_nil(io.flush())
    assert.is_nil(fake.calls.writefile)
    assert.is_nil(fake.files["<stdout>"])
    assert.is_nil(io.stdout:read())
  end)
  it("iterates a file's lines and raises the open's message for a missing one", function()
    local _, io = build({ files = { ["/t/l.txt"] = "a\nb" } })
    local got = {}
    for line in io.lines("\\t\\l.txt") do
      got[#got + 1] = line
    end
    assert.are.same({ "a", "b" }, got)
    local ok, err = pcall(io.lines, "/t/none")
    assert.is_false(ok)
    assert.are.equal("/t/none: no such file", err)
    local function caller()
      local iter = io.lines("/t/none", "L")
      return iter
    end
    local ok2, err2 = pcall(caller)
    assert.is_false(ok2)
    assert.is_truthy(err2:find("rom_files_test.lua:%d+: /t/none: no such file$"))
  end)
  it("reads with the given format through io.lines", function()
    local _, io = build({ files = { ["/t/l.txt"] = "a\r\nb" } })
    local got = {}
    for line in io.lines("/t/l.txt", "L") do
      got[#got + 1] = line
    end
    assert.are.same({ "a\r\n", "b" }, got)
  end)
  it("closes a handle and returns nothing for nil", function()
    local _, io = build({ files = { ["/t/f"] = "x" } })
    assert.is_true(io.close(io.open("/t/f")))
    assert.are.equal(0, select("#", io.close(nil)))
    assert.are.equal(0, select("#", io.close()))
  end)
end)

describe("oslib", function()
  it("answers fixed values without a host operating-system library", function()
    local _, _, os = build()
    assert.are.equal(0, os.time())
    assert.are.equal(0, os.clock())
    assert.are.equal("", os.date("%Y"))
    assert.is_nil(os.getenv("HOME"))
    local ok, err = os.rename("/a", "/b")
    assert.is_nil(ok)
    assert.are.equal("os.rename is not available on this port", err)
    assert.are.equal("/data/local/tmp/q2mods.tmp", os.tmpname())
  end)
  it("uses the host's own functions when the host has them", function()
    local host_os = {
      time = function()
        return 1234
      end,
      clock = function()
        return 5.5
      end,
      date = function(f)
        return "date:" .. tostring(f)
      end,
      getenv = function(n)
        return "env:" .. n
      end,
    }
    local _, _, os = build({ host_os = host_os })
    assert.are.equal(host_os.time, os.time)
    assert.are.equal(1234, os.time())
    assert.are.equal(5.5, os.clock())
    assert.are.equal("date:%H", os.date("%H"))
    assert.are.equal("env:X", os.getenv("X"))
  end)
  it("removes a file through the native primitive", function()
    local p = DATA .. "/gone.txt"
    local fake, _, os = build({ files = { [p] = "x" } })
    assert.is_true(os.remove((p:gsub("/", "\\"))))
    assert.is_nil(fake.files[p])
  end)
  it("fails a remove with the path, ': ' and the native reason", function()
    local fake, _, os = build({ files = { [DATA .. "/f"] = "x" } })
    fake.fail.remove = "EBUSY"
    local ok, err = os.remove(DATA .. "\\f")
    assert.is_nil(ok)
    assert.are.equal(DATA .. "/f: EBUSY", err)
  end)
end)

describe("the host's globals", function()
  it("never gain an io or an os", function()
    local fake, G = fake_native.state({ dir = ROOT })
    local ctx = rom_rig.parts(fake, { "log_paths", "files" }, G)
    assert.is_table(ctx.iolib)
    assert.is_table(ctx.oslib)
    assert.is_nil(rawget(G, "io"))
    assert.is_nil(rawget(G, "os"))
  end)
end)
