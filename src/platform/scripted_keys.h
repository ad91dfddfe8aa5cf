// A key source that plays back a script of keys, for tests of the screens.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "platform/terminal.h"

namespace frl::platform {

class scripted_keys : public key_source {
 public:
  scripted_keys() = default;
  scripted_keys(std::initializer_list<key> ks) {
    for (key k : ks) keys_.push_back({k});
  }

  scripted_keys& press(key k) {
    keys_.push_back({k});
    return *this;
  }
  // Each character of the text as a character key.
  scripted_keys& type(std::string_view text) {
    for (char c : text) keys_.push_back({key{static_cast<unsigned char>(c), false}});
    return *this;
  }
  // The text as a paste: every key after the first arrives together with the one before it.
  scripted_keys& paste(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      keys_.push_back({key{static_cast<unsigned char>(text[i]), false}, i > 0});
    return *this;
  }

  // A script that runs out ends the session under test with an exception instead of a hang.
  key read_key() override {
    if (keys_.empty()) throw std::runtime_error("scripted_keys: no keys left");
    key k = keys_.front().k;
    keys_.pop_front();
    ++taken_;
    return k;
  }
  bool key_waiting() override { return !keys_.empty() && keys_.front().with_previous; }
  void ring_bell() override { ++bells_; }

  std::size_t left() const { return keys_.size(); }
  std::size_t taken() const { return taken_; }
  int bells() const { return bells_; }

 private:
  struct scripted {
    key k;
    bool with_previous = false;  // arrives with the key before it, as in a paste
  };
  std::deque<scripted> keys_;
  std::size_t taken_ = 0;
  int bells_ = 0;
};

}  // namespace frl::platform
