// JSON Lines for the run report: one object a line, built field by field.
//
// Names in an upload area are bytes of no known encoding (CP437 from DOS callers, anything from
// archives). A string is written with every byte below 0x20, from 0x7f up, and the quote and
// backslash escaped: a byte b outside printable ASCII becomes \u00XX (XX its hex value), so each
// line is valid JSON and ASCII, and a reader that takes each such code point as one byte gets the
// original bytes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frl {

// The JSON string literal (quotes included) for bytes.
std::string json_string(std::string_view bytes);

class json_object {
 public:
  json_object& text(std::string_view key, std::string_view value);
  // A string, or null when value is empty (a digest or a program not known).
  json_object& text_or_null(std::string_view key, std::string_view value);
  json_object& number(std::string_view key, std::int64_t value);
  json_object& seconds(std::string_view key, double value);       // to the millisecond
  json_object& raw(std::string_view key, std::string_view json);  // a value already JSON
  // The object, as a line of its own ("\n" ended).
  std::string line() const { return body_ + "}\n"; }
  // The object, for nesting with raw().
  std::string json() const { return body_ + "}"; }

 private:
  json_object& key(std::string_view k);
  std::string body_ = "{";
};

}  // namespace frl
