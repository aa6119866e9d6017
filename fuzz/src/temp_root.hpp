// A private directory per fuzzing process, removed at exit. On tmpfs when the machine has one, so
// an input written to a file per execution costs no disk traffic.
#pragma once

#include <cstddef>
#include <string>

namespace q2fuzz {

// Creates the directory once per process and returns its absolute path; aborts when it cannot.
const std::string& temp_root();

// Creates `path` and its missing parents; aborts on failure.
void make_dirs(const std::string& path);

// Replaces the file with the bytes (no fsync: the file lives only as long as the process).
void write_bytes(const std::string& path, const void* data, std::size_t size);

// Prints the message to stderr and aborts, which libFuzzer records as a crash with the input.
[[noreturn]] void fail(const char* what, const std::string& detail);

}  // namespace q2fuzz
