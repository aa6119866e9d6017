#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "q2mods/redirects.hpp"
#include "test_support.hpp"

namespace {

using q2test::TempDir;

// Adding an identical pair succeeds without a second entry, so callers may repeat themselves. On a
// conflict the reason names the target in force, not the refused one.
TEST(RedirectTable, IdenticalAcceptedConflictNamesLiveTarget) {
  q2mods::RedirectTable t;
  EXPECT_TRUE(t.add("/c/a.sjson", "/m/a.sjson").ok);
  EXPECT_TRUE(t.add("/c/a.sjson", "/m/a.sjson").ok);
  auto refused = t.add("/c/a.sjson", "/m/other.sjson");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "/c/a.sjson: already redirected to /m/a.sjson");
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.lookup("/c/a.sjson"), "/m/a.sjson");
  EXPECT_EQ(t.lookup("/c/b.sjson"), std::nullopt);
}

// file is a std::string so that it can hold a NUL byte and the overlong path; content needs
// neither.
struct BadPair {
  const char* content;
  std::string file;
  const char* reason;
};

TEST(RedirectTable, RefusesMalformedPairs) {
  const BadPair cases[] = {
      {"", "/f", "content path is empty"},
      {"/c", "", "file path is empty"},
      {"rel/c", "/f", "content path is not absolute: rel/c"},
      {"/c", "f", "file path is not absolute: f"},
      {"/c", std::string("/f\0g", 4), "file path contains a NUL byte"},
      {"/c", "/" + std::string(4096, 'f'), "file path longer than 4096 bytes"},
  };
  q2mods::RedirectTable t;
  for (const auto& c : cases) {
    auto r = t.add(c.content, c.file);
    EXPECT_FALSE(r.ok) << c.reason;
    EXPECT_EQ(r.reason, c.reason);
  }
  // One table serves all the cases, so zero here means that no refused pair was stored.
  EXPECT_EQ(t.size(), 0u);
}

// add does not require the target to exist; resolve decides at call time. Only a regular file is
// used, so a missing target or a directory gives the content path back.
TEST(RedirectTable, ResolveFallsBackWhenTargetMissing) {
  TempDir dir;
  q2test::write_text(dir / "baked", "b");
  ::mkdir((dir / "adir").c_str(), 0755);
  q2mods::RedirectTable t;
  t.add("/c/present", dir / "baked");
  t.add("/c/missing", dir / "gone");
  t.add("/c/directory", dir / "adir");
  EXPECT_EQ(t.resolve("/c/present"), dir / "baked");
  EXPECT_EQ(t.resolve("/c/missing"), "/c/missing");
  EXPECT_EQ(t.resolve("/c/directory"), "/c/directory");
  EXPECT_EQ(t.resolve("/c/unmapped"), "/c/unmapped");
}

TEST(RedirectTable, GrowsAndClears) {
  q2mods::RedirectTable t;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(t.add("/c/" + std::to_string(i), "/f/" + std::to_string(i)).ok);
  }
  EXPECT_EQ(t.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(t.lookup("/c/" + std::to_string(i)), "/f/" + std::to_string(i));
  }
  // Taken before the clear on purpose, to check how long a pointer from find may be used.
  const std::string* kept = t.find("/c/7");
  t.clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.lookup("/c/7"), std::nullopt);
  EXPECT_EQ(*kept, "/f/7");  // a pointer handed out before the clear stays valid
  // A different target is accepted now, so clear also removes the old pair from conflict checking.
  EXPECT_TRUE(t.add("/c/7", "/f/other").ok);
  EXPECT_EQ(t.lookup("/c/7"), "/f/other");
}

// Paths that share their length and last bytes look alike to the miss filter; each is still told
// apart, and the short paths and the ones that differ only at the front are too.
TEST(RedirectTable, LookalikePathsAreToldApart) {
  q2mods::RedirectTable t;
  std::vector<std::string> in, out;
  for (int i = 0; i < 300; ++i) {
    std::string front = std::to_string(1000 + i);
    (i % 2 == 0 ? in : out).push_back("/" + front + "/same/tail/Room.sjson");
  }
  for (const char* p : {"/a", "/b", "/ab", "/abcdefgh", "/bbcdefgh"}) {
    (p[1] == 'a' ? in : out).push_back(p);
  }
  for (const auto& p : in) ASSERT_TRUE(t.add(p, "/f" + p).ok) << p;
  for (const auto& p : in) EXPECT_EQ(t.lookup(p), "/f" + p) << p;
  for (const auto& p : out) EXPECT_EQ(t.lookup(p), std::nullopt) << p;
}

TEST(RedirectTable, ProcessTableIsOneTable) {
  EXPECT_EQ(&q2mods::RedirectTable::process(), &q2mods::RedirectTable::process());
}

// Readers never see a wrong target, never lose a pre-existing entry, and never see an added
// entry disappear again, while a writer adds enough entries to grow the table several times.
TEST(RedirectTable, ConcurrentLookupsWhileAdding) {
  q2mods::RedirectTable t;
  constexpr int kBase = 100;
  constexpr int kAdded = 5000;
  for (int i = 0; i < kBase; ++i) t.add("/base/" + std::to_string(i), "/t/" + std::to_string(i));

  std::atomic<bool> done{false};
  std::atomic<int> errors{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      // Kept per reader: a thread can only demand to see again what it has itself already seen.
      int highest_seen = -1;
      unsigned round = 0;
      while (!done.load()) {
        ++round;
        // Unsigned arithmetic makes wrap-around of round harmless. The factors 7 and 13 share no
        // divisor with 100 and 5000, so the indexes reach every entry, and r gives each reader its
        // own offset.
        const int b = static_cast<int>((round * 7 + r) % kBase);
        const std::string* v = t.find("/base/" + std::to_string(b));
        if (v == nullptr || *v != "/t/" + std::to_string(b)) ++errors;
        const int a = static_cast<int>((round * 13 + r) % kAdded);
        const std::string* w = t.find("/new/" + std::to_string(a));
        // A missing new entry is fine, as the writer may not have reached it yet; a wrong value
        // never is.
        if (w != nullptr && *w != "/n/" + std::to_string(a)) ++errors;
        // Once entry 40 has been seen, entries 0 to 40 must all be found, so a null for any of
        // them means an entry vanished.
        if (w == nullptr && a <= highest_seen) ++errors;  // writer adds in order
        if (w != nullptr && a > highest_seen) highest_seen = a;
      }
    });
  }
  for (int i = 0; i < kAdded; ++i) {
    ASSERT_TRUE(t.add("/new/" + std::to_string(i), "/n/" + std::to_string(i)).ok);
  }
  // Must come before the joins, since the readers loop until this flag is set.
  done.store(true);
  for (auto& th : readers) th.join();
  EXPECT_EQ(errors.load(), 0);
  // 100 base entries plus 5000 added ones; a lost or doubled insert would change the total of
  // 5100.
  EXPECT_EQ(t.size(), static_cast<std::size_t>(kBase + kAdded));
  for (int i = 0; i < kAdded; ++i) {
    ASSERT_EQ(t.lookup("/new/" + std::to_string(i)), "/n/" + std::to_string(i));
  }
}

// What writer `w` publishes for its i-th key: longer than a small-string buffer, so a reader that
// got the entry's pointer before its characters were visible would read the wrong bytes.
std::string stress_key(int w, int i) {
  return "/c/w" + std::to_string(w) + "/" + std::to_string(i);
}
std::string stress_value(int w, int i) {
  return "/m/" + std::to_string(w) + "/" + std::to_string(i) + "/" +
         std::string(40 + i % 50, static_cast<char>('a' + (i + w) % 26));
}

// Two writers grow the table from empty through many slot arrays while readers check every value
// they find against the one its writer published. Once a writer has announced (after add
// returned) that its first n keys are in, a reader that sees the announcement must find each of
// them, and the count must cover every announced key.
TEST(RedirectTable, StressEveryValueAReaderSeesIsTheOnePublished) {
  q2mods::RedirectTable t;
  constexpr int kWriters = 2;
  constexpr int kReaders = 4;
  constexpr int kPerWriter = 6000;
  std::array<std::atomic<int>, kWriters> announced{};
  std::atomic<int> writers_left{kWriters};
  std::atomic<long> values_checked{0};
  std::mutex first_error_mu;
  std::string first_error;
  std::atomic<int> errors{0};
  auto fail = [&](const std::string& what) {
    if (errors.fetch_add(1) == 0) {
      std::lock_guard lock(first_error_mu);
      first_error = what;
    }
  };
  // A found value must be exactly the published one; an announced key must be found.
  auto check = [&](int w, int i, bool must_be_there) {
    const std::string* v = t.find(stress_key(w, i));
    if (v == nullptr) {
      if (must_be_there) fail(stress_key(w, i) + " announced but not found");
      return;
    }
    values_checked.fetch_add(1, std::memory_order_relaxed);
    if (*v != stress_value(w, i)) fail(stress_key(w, i) + " read as " + *v);
  };

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      std::size_t last_size = 0;
      unsigned round = static_cast<unsigned>(r);
      bool final_pass = false;
      while (!final_pass) {
        final_pass = writers_left.load() == 0;
        int announced_total = 0;
        for (int w = 0; w < kWriters; ++w) {
          const int upto = announced[w].load(std::memory_order_acquire);
          announced_total += upto;
          ++round;
          if (upto > 0) {
            check(w, upto - 1, true);                                      // the newest
            check(w, static_cast<int>(round * 2654435761u % upto), true);  // an older one
          }
          check(w, upto, false);  // not announced yet: absent, or already exact
        }
        const std::size_t size = t.size();
        if (size < static_cast<std::size_t>(announced_total))
          fail("count behind the announced adds");
        if (size < last_size) fail("count went down");
        last_size = size;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        if (!t.add(stress_key(w, i), stress_value(w, i)).ok)
          fail("add refused " + stress_key(w, i));
        announced[w].store(i + 1, std::memory_order_release);
      }
      writers_left.fetch_sub(1);
    });
  }
  for (auto& th : writers) th.join();
  for (auto& th : readers) th.join();
  EXPECT_EQ(errors.load(), 0) << first_error;
  EXPECT_GT(values_checked.load(), 0);
  EXPECT_EQ(t.size(), static_cast<std::size_t>(kWriters * kPerWriter));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kPerWriter; ++i) ASSERT_EQ(t.lookup(stress_key(w, i)), stress_value(w, i));
  }
}

}  // namespace
