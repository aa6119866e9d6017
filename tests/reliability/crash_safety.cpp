// Crash safety of every file the runtime writes: a child runs tests/reliability/crash_driver.lua
// (the rom configuration store plus the native writefile, alternating two complete versions of
// each file), the parent kills it with SIGKILL at a random moment, and every file must then hold
// one of its complete versions; the append log must be whole numbered lines from 1.
//
//   q2crash --kills N [--seed S] [--max-delay-us U] [--keep]
//
// Exit status 0 when every kill left every file whole. The figures go to stdout.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <lua.hpp>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "q2mods/device_libs.hpp"
#include "q2mods/native.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int ready_fd = -1;

int l_ready(lua_State*) {
  const char byte = 'r';
  if (::write(ready_fd, &byte, 1) != 1) ::_exit(3);
  return 0;
}

// The child: a host-like state (no io, os or package) with the real native table.
[[noreturn]] void run_child(const std::string& mods_root, const std::string& driver, long rounds) {
  lua_State* L = luaL_newstate();
  q2mods::open_device_libraries(L);
  q2mods::NativeConfig config;
  config.mods_root = mods_root;
  config.log = [](std::string_view) {};
  q2mods::push_native_table(L, config, "early", {});
  lua_setglobal(L, "Q2Mods");
  lua_pushcfunction(L, l_ready);
  lua_setglobal(L, "READY");
  lua_pushnumber(L, static_cast<lua_Number>(rounds));
  lua_setglobal(L, "ROUNDS");
  const std::string text = read_all(driver);
  if (luaL_loadbufferx(L, text.data(), text.size(), "@crash_driver.lua", "t") != LUA_OK ||
      lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::fprintf(stderr, "driver failed: %s\n", lua_tostring(L, -1));
    ::_exit(2);
  }
  ::_exit(0);
}

struct Figures {
  long kills = 0;
  long torn = 0;          // files found in neither complete version
  long temp_left = 0;     // kills that left a writer's temporary file behind (a mid-write kill)
  long version_a = 0;     // file checks that found the first version
  long version_b = 0;     // ... and the second
  long append_lines = 0;  // whole lines in the append log at the end
};

// Names and paths of the checked files, and their two versions, as the driver recorded them.
struct Expected {
  std::string name, path, a, b;
};

std::vector<Expected> read_expected(const fs::path& mods) {
  std::vector<Expected> out;
  std::istringstream list(read_all(mods / "expected" / "files.txt"));
  std::string line;
  while (std::getline(list, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Expected e{line.substr(0, tab), line.substr(tab + 1), "", ""};
    e.a = read_all(mods / "expected" / (e.name + ".a"));
    e.b = read_all(mods / "expected" / (e.name + ".b"));
    out.push_back(std::move(e));
  }
  return out;
}

// Whole lines "entry <k> x..." with k = 1, 2, ...; returns the count, or -1 when torn.
long check_append_log(const std::string& text, std::string& why) {
  long k = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      why = "append log ends in a partial line after entry " + std::to_string(k);
      return -1;
    }
    ++k;
    const std::string want = "entry " + std::to_string(k) + " " + std::string(k % 97, 'x');
    if (text.compare(pos, nl - pos, want) != 0) {
      why = "append log line " + std::to_string(k) + " is not whole: " + text.substr(pos, nl - pos);
      return -1;
    }
    pos = nl + 1;
  }
  return k;
}

long count_temp_files(const fs::path& root) {
  long n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".tmp.") != std::string::npos) ++n;
  }
  return n;
}

void remove_temp_files(const fs::path& root) {
  std::vector<fs::path> doomed;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".tmp.") != std::string::npos) {
      doomed.push_back(e.path());
    }
  }
  for (const auto& p : doomed) fs::remove(p);
}

}  // namespace

int main(int argc, char** argv) {
  long kills = 200;
  unsigned seed = std::random_device{}();
  long max_delay_us = 30000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kills" && i + 1 < argc) {
      kills = std::atol(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--max-delay-us" && i + 1 < argc) {
      max_delay_us = std::atol(argv[++i]);
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::cerr << "usage: q2crash --kills N [--seed S] [--max-delay-us U] [--keep]\n";
      return 2;
    }
  }
  const fs::path repo = Q2_REPO;
  const fs::path root = fs::temp_directory_path() / ("q2crash." + std::to_string(::getpid()));
  const fs::path mods = root / "mods";
  fs::create_directories(mods / "plugins_data");
  fs::copy(repo / "mods" / "runtime", mods / "runtime", fs::copy_options::recursive);
  const std::string driver = (repo / "tests" / "reliability" / "crash_driver.lua").string();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> delay(0, max_delay_us);
  std::cout << "q2crash: seed " << seed << ", " << kills << " kill(s), mods root " << mods.string()
            << "\n";

  Figures fig;
  bool failed = false;
  for (long k = 0; k < kills && !failed; ++k) {
    int fds[2];
    if (::pipe(fds) != 0) return 2;
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::close(fds[0]);
      ready_fd = fds[1];
      run_child(mods.string(), driver, 1000000);
    }
    ::close(fds[1]);
    char byte = 0;
    const bool ready = ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    if (ready) ::usleep(static_cast<useconds_t>(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ready || !WIFSIGNALED(status)) {
      std::cout << "q2crash: child " << k + 1 << " ended by itself (status " << status
                << ") -- see its stderr\n";
      failed = true;
      break;
    }
    ++fig.kills;
    for (const Expected& e : read_expected(mods)) {
      const std::string now = read_all(e.path);
      if (now == e.a) {
        ++fig.version_a;
      } else if (now == e.b) {
        ++fig.version_b;
      } else {
        ++fig.torn;
        failed = true;
        std::cout << "q2crash: kill " << k + 1 << ": " << e.name << " is torn (" << now.size()
                  << " bytes; versions are " << e.a.size() << " and " << e.b.size() << ")\n";
      }
    }
    std::string why;
    fig.append_lines = check_append_log(read_all(mods / "plugins_data" / "append.log"), why);
    if (fig.append_lines < 0) {
      failed = true;
      std::cout << "q2crash: kill " << k + 1 << ": " << why << "\n";
    }
    // Left-behind temporaries prove the kill landed inside a write; the next child never reads
    // them, but they are clutter, so they are counted and cleared.
    if (count_temp_files(mods) > 0) {
      ++fig.temp_left;
      remove_temp_files(mods);
    }
  }
  std::cout << "q2crash: " << fig.kills << " kill(s) survived of " << kills << "; " << fig.torn
            << " torn file(s); " << fig.temp_left << " kill(s) inside a replacing write; versions "
            << fig.version_a << "/" << fig.version_b << "; append log " << fig.append_lines
            << " whole line(s)\n";
  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return failed ? 1 : 0;
}
