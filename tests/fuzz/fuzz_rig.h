// An in-process processor for the fuzz targets: free space that never runs out, a screen nobody
// sees, log lines caught in a string, and a scratch directory of its own (one per process) that
// the targets drive through native paths.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/free_space.h"
#include "processor/processor.h"

// A failed expectation: the line that failed, then the crash libFuzzer keeps the input of.
#define FUZZ_CHECK(ok)                                                            \
  do {                                                                            \
    if (!(ok)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

namespace frl::fuzzing {

// The scratch directory, made once and removed when the process ends normally.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("frl-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return d;
  }();
  return dir;
}

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string get(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh processor per input, so that no state leaks from one input to the next.
struct rig {
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;  // the log is not opened: its lines land in err
  processor p{{space, model, nullptr, out, err, false}};
  rig() { set_defaults(p.config); }
};

// Reads the input front to back: small numbers, then byte strings, then the rest.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}
  std::uint8_t byte() { return at_ < n_ ? d_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::string bytes(std::size_t n) {
    n = std::min(n, n_ - at_);
    std::string s(reinterpret_cast<const char*>(d_ + at_), n);
    at_ += n;
    return s;
  }
  std::string rest() { return bytes(n_ - at_); }
  bool empty() const { return at_ >= n_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t at_ = 0;
};

}  // namespace frl::fuzzing
