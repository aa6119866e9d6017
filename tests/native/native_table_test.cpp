/*
 * Checks the table that scripts see as `Q2Mods` by running short Lua chunks and comparing their
 * results, as text, with an expected list. `build` makes a new Lua state, fills a config and
 * publishes the table; the tests then go through `run`, with the temporary directory as the global
 * `ROOT`. Much of what is pinned is the shape of a call: what it returns on success, and nil or
 * false followed by a reason on failure. Effects beyond the results are read from the log capture,
 * from locals filled by callbacks and from the running count of syncs.
 */
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "q2mods/files.hpp"
#include "q2mods/redirects.hpp"
#include "q2mods/testing/table_hooks.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;

class NativeTable : public ::testing::Test {
 protected:
  // Each test starts with no bank loader and no late callback; a test that needs them calls
  // `build` again, which replaces the state.
  void SetUp() override { build({}); }

  void build(q2mods::BankLoaderFn loader, std::function<void()> late_done = {},
             std::string content = "/content") {
    // Replacing the state makes `build` repeatable, as globals from an earlier table go with the
    // old one. The redirect table belongs to the fixture and is kept, so entries added before a
    // second `build` would carry over.
    L.reset(q2test::new_host_like_state());
    q2mods::NativeConfig config;
    config.mods_root = dir.path();
    config.content_root = std::move(content);
    config.log = log.fn();
    config.load_bank = std::move(loader);
    config.redirects = &redirects;
    q2mods::push_native_table(L.get(), config, "early", std::move(late_done));
    lua_setglobal(L.get(), "Q2Mods");
    lua_pushstring(L.get(), dir.path().c_str());
    lua_setglobal(L.get(), "ROOT");
  }

  Strings run(const std::string& code) { return q2test::run(L.get(), code); }

  q2test::TempDir dir;
  q2test::LogCapture log;
  q2mods::RedirectTable redirects;
  // As the last member this is destroyed first, so the state closes while the log, the directory
  // and the redirect table, which is passed by address, still exist.
  std::unique_ptr<lua_State, q2test::StateCloser> L;
};

TEST_F(NativeTable, FieldsAndOptionalMembers) {
  EXPECT_EQ(run("return Q2Mods.dir == ROOT, Q2Mods.content, Q2Mods.phase"),
            (Strings{"true", "/content", "early"}));
  // A member whose callback was not given is absent, not a function that fails, so a script can
  // test for it.
  EXPECT_EQ(run("return type(Q2Mods.load_bank), type(Q2Mods.late_done)"), (Strings{"nil", "nil"}));
  for (const char* name : {"log", "readfile", "writefile", "exists", "listdir", "mkdir", "remove",
                           "redirect_add", "redirect_count", "open_lpeg"}) {
    EXPECT_EQ(run(std::string("return type(Q2Mods.") + name + ")"), Strings{"function"}) << name;
  }
  build({}, {}, "");
  EXPECT_EQ(run("return Q2Mods.content"), Strings{"nil"});
}

TEST_F(NativeTable, LogWritesOneLine) {
  // Success returns no values at all, not even nil. A bad argument returns false with a reason and
  // writes nothing, so the log ends with one line.
  EXPECT_EQ(run("return Q2Mods.log('hello world')"), Strings{});
  EXPECT_EQ(run("return Q2Mods.log({})"),
            (Strings{"false", "log: text must be a string, got table"}));
  EXPECT_EQ(log.lines(), Strings{"hello world"});
}

// A deferred write syncs its file only; the next write that does not defer syncs each such
// directory once before its own file, so nothing written after them is durable first.
TEST_F(NativeTable, DeferredWritesSyncTheirDirectoryBeforeTheNextPlainWrite) {
  ::mkdir((dir / "cache").c_str(), 0755);
  // The count is a running total that other tests may have raised, so it is compared as a
  // difference.
  const auto before = q2mods::files::sync_count();
  // The fourth argument asks for the deferral in both writers. Three files written give three
  // syncs, and none yet for the directory they share.
  EXPECT_EQ(run("local a = Q2Mods.writefile(ROOT..'/cache/a', 'A', false, true)\n"
                "local b = Q2Mods.writefile_parts(ROOT..'/cache/b', {'B', 1, 2}, 'xyz', true)\n"
                "local c = Q2Mods.writefile(ROOT..'/cache/c', 'C', false, true)\n"
                "return a, b, c"),
            (Strings{"true", "true", "true"}));
  EXPECT_EQ(q2mods::files::sync_count() - before, 3u);
  // The parts `{'B', 1, 2}` with source `xyz` are the string B followed by bytes 1 to 2 of the
  // source, hence `Bxy`.
  EXPECT_EQ(run("return Q2Mods.writefile(ROOT..'/stamp', 'S'), Q2Mods.readfile(ROOT..'/cache/b')"),
            (Strings{"true", "Bxy"}));
  // One for the cache directory, then the stamp's file and its directory.
  EXPECT_EQ(q2mods::files::sync_count() - before, 6u);
  // The write before left nothing pending, so this one costs two syncs, its file and its
  // directory: 6 + 2 = 8.
  EXPECT_EQ(run("return Q2Mods.writefile(ROOT..'/stamp', 'T')"), Strings{"true"});
  EXPECT_EQ(q2mods::files::sync_count() - before, 8u);
}

// A "last" write (a stamp) syncs the directories left pending before its own rename, in either
// writer, and leaves its own directory pending for the next plain write.
TEST_F(NativeTable, LastWriteSyncsWhatIsPendingAndDefersItsOwnDirectory) {
  ::mkdir((dir / "cache").c_str(), 0755);
  const auto before = q2mods::files::sync_count();
  EXPECT_EQ(run("local a = Q2Mods.writefile(ROOT..'/cache/a', 'A', false, true)\n"
                "local s = Q2Mods.writefile(ROOT..'/cache/stamp', 'S', false, 'last')\n"
                "return a, s, Q2Mods.readfile(ROOT..'/cache/stamp')"),
            (Strings{"true", "true", "S"}));
  // a's file, the cache directory, the stamp's file.
  EXPECT_EQ(q2mods::files::sync_count() - before, 3u);
  EXPECT_EQ(run("return Q2Mods.writefile_parts(ROOT..'/cache/t', {'T'}, nil, 'last')"),
            Strings{"true"});
  // The stamp's pending directory, then t's file.
  EXPECT_EQ(q2mods::files::sync_count() - before, 5u);
  // `other` lies in the root and not in `cache`, so its own directory is a further sync beside the
  // pending one: 5 + 3 = 8.
  EXPECT_EQ(run("return Q2Mods.writefile(ROOT..'/other', 'O')"), Strings{"true"});
  // t's pending directory, then the plain write's file and its directory.
  EXPECT_EQ(q2mods::files::sync_count() - before, 8u);
}

struct ShapeCase {
  const char* name;
  // Lua cuts a call to its first result unless it stands last in the return list, so a chunk that
  // needs a reason and further values stores them first with `local ok, why`.
  const char* code;
  Strings expected;
};

class Shapes : public NativeTable, public ::testing::WithParamInterface<ShapeCase> {};

// Return shapes exactly as the runtime relies on them; P stands for the temp mods root.
TEST_P(Shapes, ReturnShape) {
  q2test::write_text(dir / "f.txt", "data");
  ::mkdir((dir / "sub").c_str(), 0755);
  Strings expected;
  for (auto s : GetParam().expected) {
    for (std::size_t at = s.find("P/"); at != std::string::npos; at = s.find("P/", at)) {
      // Just the `P` is replaced and the slash stays: with `/t/d` as the directory, `P/none`
      // becomes `/t/d/none`. The search goes on after the inserted path, since a `P/` inside the
      // directory's own path would otherwise be replaced again.
      s.replace(at, 1, dir.path());
      at += dir.path().size();
    }
    expected.push_back(s);
  }
  EXPECT_EQ(run(std::string("local P = ROOT\n") + GetParam().code), expected);
}

// Failing writers and `mkdir` answer false, the other primitives here nil. For `exists`, a missing
// path or a directory is a plain nil without a reason. Spans in `writefile_parts` are 1-based and
// inclusive: with `wxyz`, 2, 3 gives `xy`, and 5, 4 is an allowed empty span at the end. With
// `abcd`, a stop of 5, a start of 0, the pair 3, 1, a fraction and a start without a stop are
// refused, as is a span without a source. A refused list leaves the old file as it was.
INSTANTIATE_TEST_SUITE_P(
    Primitives, Shapes,
    ::testing::Values(
        ShapeCase{"exists_file", "return Q2Mods.exists(P..'/f.txt')", {"true"}},
        ShapeCase{"exists_missing_is_nil", "return Q2Mods.exists(P..'/none')", {"nil"}},
        ShapeCase{"exists_directory_is_nil", "return Q2Mods.exists(P..'/sub')", {"nil"}},
        ShapeCase{"exists_bad_arg",
                  "return Q2Mods.exists(42)",
                  {"nil", "exists: path must be a string, got number"}},
        ShapeCase{"readfile", "return Q2Mods.readfile(P..'/f.txt')", {"data"}},
        ShapeCase{"filesize", "return Q2Mods.filesize(P..'/f.txt')", {"4"}},
        ShapeCase{"filesize_missing",
                  "return Q2Mods.filesize(P..'/none')",
                  {"nil", "P/none: No such file or directory"}},
        ShapeCase{"filesize_directory",
                  "return Q2Mods.filesize(P..'/sub')",
                  {"nil", "P/sub: not a regular file"}},
        ShapeCase{"readfile_missing",
                  "return Q2Mods.readfile(P..'/none')",
                  {"nil", "P/none: No such file or directory"}},
        ShapeCase{"readfile_nul_in_path",
                  "return Q2Mods.readfile(P..'/f.txt\\0x')",
                  {"nil", "readfile: path contains a NUL byte"}},
        ShapeCase{"readfile_no_arg",
                  "return Q2Mods.readfile()",
                  {"nil", "readfile: path must be a string, got no value"}},
        ShapeCase{"writefile",
                  "return Q2Mods.writefile(P..'/w.txt', 'x'), Q2Mods.readfile(P..'/w.txt')",
                  {"true", "x"}},
        ShapeCase{"writefile_append",
                  "Q2Mods.writefile(P..'/w.txt', 'a')\n"
                  "return Q2Mods.writefile(P..'/w.txt', 'b', true), Q2Mods.readfile(P..'/w.txt')",
                  {"true", "ab"}},
        ShapeCase{"writefile_nul_data",
                  "local d = 'a\\0b\\0'\nQ2Mods.writefile(P..'/bin', d)\n"
                  "local back = Q2Mods.readfile(P..'/bin')\nreturn #back, back == d",
                  {"4", "true"}},
        ShapeCase{"writefile_missing_dir",
                  "return Q2Mods.writefile(P..'/no/w.txt', 'x')",
                  {"false", "P/no/w.txt: No such file or directory"}},
        ShapeCase{
            "writefile_onto_directory",
            "local ok, why = Q2Mods.writefile(P..'/sub', 'x')\nreturn ok, why, Q2Mods.listdir(P)",
            {"false", "P/sub: Is a directory", "f.txt\nsub/"}},
        ShapeCase{"writefile_bad_data",
                  "return Q2Mods.writefile(P..'/w.txt', nil)",
                  {"false", "writefile: data must be a string, got nil"}},
        ShapeCase{"writefile_parts",
                  "Q2Mods.writefile(P..'/w.txt', 'old')\n"
                  "return Q2Mods.writefile_parts(P..'/w.txt', {'a', 2, 3, '', 'b\\0c', 5, 4}, "
                  "'wxyz'),\n  Q2Mods.readfile(P..'/w.txt') == 'axyb\\0c', Q2Mods.listdir(P)",
                  {"true", "true", "f.txt\nsub/\nw.txt"}},
        ShapeCase{"writefile_parts_bad_part",
                  "Q2Mods.writefile(P..'/w.txt', 'old')\n"
                  "local ok, why = Q2Mods.writefile_parts(P..'/w.txt', {'a', true})\n"
                  "return ok, why, Q2Mods.readfile(P..'/w.txt')",
                  {"false", "writefile_parts: every part must be a string or a span, got boolean",
                   "old"}},
        ShapeCase{"writefile_parts_span_outside",
                  "Q2Mods.writefile(P..'/w.txt', 'old')\n"
                  "local r = {}\n"
                  "for _, c in ipairs({{1, 5}, {0, 1}, {3, 1}, {1.5, 2}, {1}}) do\n"
                  "  local ok, why = Q2Mods.writefile_parts(P..'/w.txt', c, 'abcd')\n"
                  "  r[#r + 1] = tostring(ok) .. ' ' .. why\n"
                  "end\n"
                  "local ok, why = Q2Mods.writefile_parts(P..'/w.txt', {1, 2})\n"
                  "r[#r + 1] = tostring(ok) .. ' ' .. why\n"
                  "return table.concat(r, '|'), Q2Mods.readfile(P..'/w.txt')",
                  {"false writefile_parts: item 1 is not a span of the source (start, stop within "
                   "it)|false writefile_parts: item 1 is not a span of the source (start, stop "
                   "within it)|false writefile_parts: item 1 is not a span of the source (start, "
                   "stop within it)|false writefile_parts: item 1 is not a span of the source "
                   "(start, stop within it)|false writefile_parts: item 1 is not a span of the "
                   "source (start, stop within it)|false writefile_parts: item 1 is not a span of "
                   "the source (start, stop within it)",
                   "old"}},
        ShapeCase{"writefile_parts_not_a_list",
                  "return Q2Mods.writefile_parts(P..'/w.txt', 'a')",
                  {"false", "writefile_parts: parts must be a list, got string"}},
        ShapeCase{"redirect_maps",
                  "Q2Mods.redirect_add('/c/a.txt', P..'/gone.txt')\n"
                  "return Q2Mods.redirect_maps('/c/a.txt', P..'/gone.txt'),\n"
                  "  Q2Mods.redirect_maps('/c/a.txt', P..'/other.txt'),\n"
                  "  Q2Mods.redirect_maps('/c/b.txt', P..'/gone.txt')",
                  {"true", "nil", "nil"}},
        ShapeCase{"redirect_maps_bad_arg",
                  "return Q2Mods.redirect_maps('/c/a.txt')",
                  {"nil", "redirect_maps: file must be a string, got no value"}},
        ShapeCase{"listdir", "return Q2Mods.listdir(P)", {"f.txt\nsub/"}},
        ShapeCase{"listdir_missing",
                  "return Q2Mods.listdir(P..'/none')",
                  {"nil", "P/none: No such file or directory"}},
        ShapeCase{
            "mkdir", "return Q2Mods.mkdir(P..'/new'), Q2Mods.listdir(P..'/new')", {"true", ""}},
        ShapeCase{"mkdir_over_file",
                  "return Q2Mods.mkdir(P..'/f.txt')",
                  {"false", "P/f.txt: File exists"}},
        ShapeCase{"remove",
                  "return Q2Mods.remove(P..'/f.txt'), Q2Mods.exists(P..'/f.txt')",
                  {"true", "nil"}},
        ShapeCase{"remove_missing",
                  "return Q2Mods.remove(P..'/none')",
                  {"nil", "P/none: No such file or directory"}},
        ShapeCase{"remove_bad_arg",
                  "return Q2Mods.remove(true)",
                  {"nil", "remove: path must be a string, got boolean"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeTable, RedirectAddAndReadFollowsIt) {
  q2test::write_text(dir / "orig.sjson", "host");
  q2test::write_text(dir / "baked.sjson", "baked");
  q2test::write_text(dir / "other.sjson", "other");
  EXPECT_EQ(run("return Q2Mods.redirect_add(ROOT..'/orig.sjson', ROOT..'/baked.sjson')"),
            Strings{"true"});
  // Adding the same pair again succeeds without a second entry, as the count of 1 below shows.
  EXPECT_EQ(run("return Q2Mods.redirect_add(ROOT..'/orig.sjson', ROOT..'/baked.sjson')"),
            Strings{"true"});
  // A second target for the same path is refused and the first stays in force; the reason names
  // both the path and the target it already has.
  EXPECT_EQ(run("return Q2Mods.redirect_add(ROOT..'/orig.sjson', ROOT..'/other.sjson')"),
            (Strings{"false", "redirect_add: " + dir / "orig.sjson" + ": already redirected to " +
                                  dir / "baked.sjson"}));
  EXPECT_EQ(run("return Q2Mods.redirect_count(), Q2Mods.readfile(ROOT..'/orig.sjson')"),
            (Strings{"1", "baked"}));
  // A true second argument reads the file itself, past its redirect.
  EXPECT_EQ(run("return Q2Mods.readfile(ROOT..'/orig.sjson', true),"
                " Q2Mods.readfile(ROOT..'/orig.sjson', false)"),
            (Strings{"host", "baked"}));
  EXPECT_EQ(run("return Q2Mods.redirect_add('rel', '/abs')"),
            (Strings{"false", "redirect_add: content path is not absolute: rel"}));
  EXPECT_EQ(run("return Q2Mods.redirect_add('/abs', 5)"),
            (Strings{"false", "redirect_add: file must be a string, got number"}));
  EXPECT_EQ(run("return Q2Mods.redirect_add('/abs', '/x\\0y')"),
            (Strings{"false", "redirect_add: file path contains a NUL byte"}));
  // The refused calls above stored nothing, so the count is unchanged.
  EXPECT_EQ(run("return Q2Mods.redirect_count()"), Strings{"1"});
}

// An empty optional from the loader means success, and a string is the reason for a failure.
TEST_F(NativeTable, LoadBankAndLateDoneCallTheEmbedder) {
  std::vector<std::string> stems;
  int late = 0;
  // The lambdas hold references to the locals above while the state lives on in the fixture, so no
  // Lua may call them once the test body has ended.
  build(
      [&](std::string_view stem) -> std::optional<std::string> {
        stems.emplace_back(stem);
        if (stem == "bad") return std::string("no bank named bad");
        return std::nullopt;
      },
      [&] { ++late; });
  EXPECT_EQ(run("return Q2Mods.load_bank('music')"), Strings{"true"});
  EXPECT_EQ(run("return Q2Mods.load_bank('bad')"), (Strings{"false", "no bank named bad"}));
  EXPECT_EQ(run("return Q2Mods.load_bank()"),
            (Strings{"false", "load_bank: stem must be a string, got no value"}));
  // The call without a stem is not in this list: the argument check answers before the loader is
  // reached.
  EXPECT_EQ(stems, (Strings{"music", "bad"}));
  EXPECT_EQ(run("return Q2Mods.late_done()"), Strings{});
  EXPECT_EQ(late, 1);
}

// The exception's own text, `x`, does not reach the script; the reason is a fixed one, in the
// usual failure shape of `load_bank`.
TEST_F(NativeTable, EmbedderCallbackThrowingIsAReasonNotACrash) {
  build([](std::string_view) -> std::optional<std::string> { throw std::runtime_error("x"); });
  EXPECT_EQ(run("return Q2Mods.load_bank('m')"),
            (Strings{"false", "native primitive failed: the embedder's callback threw"}));
}

TEST_F(NativeTable, ExtendAddsEmbedderMembers) {
  // The state from SetUp already has its table, and the hook has to be set before the table is
  // built, so the test starts again with a new state.
  L.reset(q2test::new_host_like_state());
  q2mods::NativeConfig config;
  config.mods_root = dir.path();
  config.log = log.fn();
  config.redirects = &redirects;
  // The hook gets the stack index of the table. It pushes a value before using that index, which
  // works because the index does not count from the top; lua_setfield then pops the value, so the
  // stack is left as it was found.
  ASSERT_TRUE(q2mods::set_table_test_hooks(L.get(), {{}, [](lua_State* S, int index) {
                                                       lua_pushliteral(S, "bridge");
                                                       lua_setfield(S, index, "dualscreen_probe");
                                                     }}));
  q2mods::push_native_table(L.get(), config, "late", {});
  lua_setglobal(L.get(), "Q2Mods");
  EXPECT_EQ(run("return Q2Mods.dualscreen_probe, Q2Mods.phase"), (Strings{"bridge", "late"}));
}

TEST_F(NativeTable, OpenLpegIsCachedAndWorks) {
  // Both calls must return the same module table, and opening it must not define a global `lpeg`;
  // rawget skips any metatable on `_G`, so the lookup gives a plain nil. The pattern takes one or
  // more letters from a to z, so `abc1` yields the capture `abc`.
  EXPECT_EQ(run("local m = Q2Mods.open_lpeg()\n"
                "return type(m), type(m.match), m == Q2Mods.open_lpeg(),"
                " m.match(m.C(m.R('az')^1), 'abc1'), rawget(_G, 'lpeg')"),
            (Strings{"table", "function", "true", "abc", "nil"}));
}

}  // namespace
