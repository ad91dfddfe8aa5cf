// The run report (JSON Lines) for names of any bytes: an upload's name, its area, the cause, a
// program's name, path and output, a step's name all come from outside (a caller, an archive, a
// sysop's templates). Every line the report gets, for a file, a pass and the run, is one valid
// JSON object in ASCII ending in one line end, and each string in it reads back as the bytes it
// was written from.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_rig.h"
#include "processor/run_report.h"

namespace {

// A strict reader of JSON (RFC 8259) that keeps the strings of the top-level object's members:
// a \u escape is read as the one byte the writer wrote it for.
class json_reader {
 public:
  explicit json_reader(std::string_view s) : s_(s) {}
  // The members of a whole object; nullopt when the text is not exactly one JSON object.
  std::optional<std::map<std::string, std::string>> object_line() {
    std::map<std::string, std::string> top;
    if (!object(&top)) return std::nullopt;
    return at_ == s_.size() ? std::optional(top) : std::nullopt;
  }

 private:
  bool eat(char c) {
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool string(std::string* out) {
    if (!eat('"')) return false;
    std::string v;
    while (at_ < s_.size() && s_[at_] != '"') {
      unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c < 0x20) return false;
      if (c != '\\') {
        v += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
      char e = s_[at_++];
      static const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
      if (std::size_t k = from.find(e); k != std::string_view::npos) {
        v += to[k];
      } else if (e == 'u' && at_ + 4 <= s_.size()) {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          char h = s_[at_++];
          int d = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
          if (d < 0) return false;
          code = code * 16 + static_cast<unsigned>(d);
        }
        if (code > 0xff) return false;  // the writer escapes single bytes only
        v += static_cast<char>(code);
      } else {
        return false;
      }
    }
    if (!eat('"')) return false;
    if (out) *out = std::move(v);
    return true;
  }
  bool number() {
    const std::size_t start = at_;
    eat('-');
    if (eat('0')) {
    } else if (at_ < s_.size() && s_[at_] >= '1' && s_[at_] <= '9') {
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    } else {
      return false;
    }
    if (eat('.')) {
      const std::size_t digits = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      if (at_ == digits) return false;
    }
    return at_ > start;
  }
  bool value() {
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{':
        return object(nullptr);
      case '[': {
        ++at_;
        if (eat(']')) return true;
        do {
          if (!value()) return false;
        } while (eat(','));
        return eat(']');
      }
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }
  bool object(std::map<std::string, std::string>* strings) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    do {
      std::string key;
      if (!string(&key) || !eat(':')) return false;
      if (strings && at_ < s_.size() && s_[at_] == '"') {
        std::string v;
        if (!string(&v)) return false;
        strings->emplace(key, v);  // a key given twice: its first value
      } else if (!value()) {
        return false;
      }
    } while (eat(','));
    return eat('}');
  }
  std::string_view s_;
  std::size_t at_ = 0;
};

// The processor's report writer, reached as the run reaches it.
struct report_processor : frl::processor {
  using processor::file_report_;
  using processor::processor;
};

std::vector<std::map<std::string, std::string>> read_lines(const std::string& text) {
  std::vector<std::map<std::string, std::string>> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);  // every line ends in a line end
    const std::string_view line = std::string_view(text).substr(at, end - at);
    for (char c : line) FUZZ_CHECK(c >= 0x20 && c < 0x7f);  // ASCII, no control byte
    std::optional<std::map<std::string, std::string>> o = json_reader(line).object_line();
    FUZZ_CHECK(o.has_value());
    lines.push_back(*o);
    at = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frl;
  fuzzing::input in(data, size);
  auto text = [&] { return in.bytes(in.byte()); };

  // One string, and one object of strings, numbers and seconds, on their own.
  const std::string any = text();
  std::optional<std::map<std::string, std::string>> one =
      json_reader("{\"s\":" + json_string(any) + "}").object_line();
  FUZZ_CHECK(one && one->at("s") == any);
  json_object o;
  const std::string key = text(), value = text();
  o.text(key, value).text_or_null("maybe", text()).number("n", static_cast<std::int16_t>(in.u16()));
  o.seconds("s", in.u16() / 7.0 - 1000.0).raw("o", json_object().text("k", key).json());
  std::vector<std::map<std::string, std::string>> own = read_lines(o.line());
  FUZZ_CHECK(own.size() == 1 && own[0][key] == value);

  // A file, its pass and the run, written by the processor into a report file.
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;
  report_processor p{{space, model, nullptr, out, err, false}};
  set_defaults(p.config);
  const std::string area = text(), config_file = text();
  set_field_text(p.config.source_dir, area);
  p.config_file.assign(config_file);
  const std::string report = (fuzzing::scratch() / "REPORT.JSONL").string();
  std::filesystem::remove(report);
  set_field_text(p.ext.report_file, report);
  p.open_report();

  const std::string name = text();
  p.begin_file_report(name);
  file_report& f = p.file_report_;
  f.cause = text();
  f.typed_as = text();
  f.sha256_before = text();
  f.has_program = in.byte() % 2;
  f.program = {text(), text(), text(), static_cast<int>(in.u16()) - 300, text()};
  for (int steps = in.byte() % 4; steps > 0; --steps)
    f.steps.push_back({text(), in.byte() % 5, in.u16() / 10.0, text()});
  for (int levels = in.byte() % 3; levels > 0; --levels) f.members.push_back(in.u16());
  static const char* const outcomes[] = {"bad", "left", "skipped", "missing"};
  p.end_file_report(outcomes[in.byte() % 4]);
  p.end_run_report(in.byte());

  std::vector<std::map<std::string, std::string>> lines = read_lines(fuzzing::get(report));
  FUZZ_CHECK(lines.size() == 2);
  FUZZ_CHECK(lines[0]["type"] == "file" && lines[0]["file"] == name);
  FUZZ_CHECK(lines[0]["area"] == field_text(p.config.source_dir));
  FUZZ_CHECK(lines[0]["cause"] == f.cause);
  FUZZ_CHECK(lines[1]["type"] == "run" && lines[1]["config"] == p.config_file.str());
  return 0;
}
