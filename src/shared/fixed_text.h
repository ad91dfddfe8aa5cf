// Fixed-capacity, always NUL-terminated text buffer.
//
// The processor's run state keeps its texts in buffers of fixed capacity; nothing may ever be
// written past them. Every operation that could overflow reports it (returns false) and leaves a
// cut, still terminated text behind, so a caller that must not act on a cut name can refuse it.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace frl {

template <std::size_t N>
class fixed_text {
 public:
  static constexpr std::size_t capacity = N;

  fixed_text() { buf_[0] = '\0'; }
  fixed_text(std::string_view s) { assign(s); }  // NOLINT: implicit by design, cuts at N

  const char* c_str() const { return buf_.data(); }
  char* data() { return buf_.data(); }  // N + 1 bytes; callers keep the terminator
  std::string_view view() const { return std::string_view(buf_.data(), size()); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::size_t size() const { return std::char_traits<char>::length(buf_.data()); }
  bool empty() const { return buf_[0] == '\0'; }

  char& operator[](std::size_t i) { return buf_[i < N ? i : N]; }
  char operator[](std::size_t i) const { return buf_[i < N ? i : N]; }

  void clear() { buf_[0] = '\0'; }

  // Replaces the text; false when it had to be cut at the capacity.
  bool assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < n; ++i) buf_[i] = s[i];
    buf_[n] = '\0';
    buf_[N] = '\0';
    return n == s.size();
  }

  // Appends; false when the result had to be cut at the capacity.
  bool append(std::string_view s) {
    std::size_t len = size();
    std::size_t room = N - len;
    std::size_t n = s.size() < room ? s.size() : room;
    for (std::size_t i = 0; i < n; ++i) buf_[len + i] = s[i];
    buf_[len + n] = '\0';
    return n == s.size();
  }

  bool push_back(char c) { return append(std::string_view(&c, 1)); }

  // Cuts the text after n characters (no effect when it is shorter).
  void truncate(std::size_t n) {
    if (n < N) buf_[n] = '\0';
  }

  // printf-style formatting into the buffer; false when the result had to be cut.
  __attribute__((format(printf, 2, 3))) bool format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf_.data(), N + 1, fmt, ap);
    va_end(ap);
    buf_[N] = '\0';
    return n >= 0 && static_cast<std::size_t>(n) <= N;
  }

  friend bool operator==(const fixed_text& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, N + 1> buf_{};
};

}  // namespace frl
