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
  scripted_keys(std::initializer_list<key> ks) : keys_(ks) {}

  scripted_keys& press(key k) {
    keys_.push_back(k);
    return *this;
  }
  // Each character of the text as a character key.
  scripted_keys& type(std::string_view text) {
    for (char c : text) keys_.push_back(key{static_cast<unsigned char>(c), false});
    return *this;
  }

  // A script that runs out ends the session under test with an exception instead of a hang.
  key read_key() override {
    if (keys_.empty()) throw std::runtime_error("scripted_keys: no keys left");
    key k = keys_.front();
    keys_.pop_front();
    ++taken_;
    return k;
  }

  std::size_t left() const { return keys_.size(); }
  std::size_t taken() const { return taken_; }

 private:
  std::deque<key> keys_;
  std::size_t taken_ = 0;
};

}  // namespace frl::platform
