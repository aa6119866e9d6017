// Host script evaluation: each script is one text chunk compiled and run from native code, read
// through the process redirect table like every other content open.
#pragma once

#include <string>
#include <string_view>

struct lua_State;

namespace q2host {

// The host's script folder below the content root, and the chunk names its scripts carry.
inline constexpr const char* kScriptDir = "Scripts";

// Reads a whole file; false with a reason when it cannot.
bool read_file(const std::string& path, std::string* data, std::string* error);

// Compiles `text` as a text-only chunk named `chunkname` and runs it in a protected call with a
// traceback handler. On success `nresults` results are left on the stack.
bool evaluate_chunk(lua_State* L, std::string_view text, const std::string& chunkname, int nresults,
                    std::string* error);

// Evaluates `<content_root>/Scripts/<file>` (resolved through the redirect table) as the main
// chunk "@Scripts/<file>", leaving nothing on the stack.
bool evaluate_content_script(lua_State* L, const std::string& content_root, const std::string& file,
                             std::string* error);

}  // namespace q2host
