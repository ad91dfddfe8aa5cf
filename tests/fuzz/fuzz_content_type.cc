// Typing an upload by its first bytes, for arbitrary bytes and arbitrary tables of configured
// extensions: the format a file's start shows fits in its first signature_bytes, and the verdict
// on an archive named as one type agrees with the table (retyped only to the lowest configured
// type of the format its bytes show, refused only when its name's format is known, differs and
// no configured type takes what it is), also read from a file as the processor reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_rig.h"
#include "processor/archive_signature.h"
#include "processor/content_typing.h"
#include "shared/config_rec.h"

namespace {

// Extensions a sysop might configure: of every known format, names of the same format, types
// whose signature is not known here, and none.
constexpr const char* extensions[] = {"ZIP", "ARJ", "LZH", "LHA", "7Z",  "ARC", "PAK", "RAR",
                                      "ZOO", "GZ",  "TGZ", "CAB", "TST", "EXE", "zip", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frl;
  fuzzing::input in(data, size);
  std::array<std::string, 10> ids;
  for (std::string& id : ids) id = extensions[in.byte() % std::size(extensions)];
  const int named = in.byte() % 11;  // 10: no configured type
  const std::string bytes = in.rest();
  const std::string head = bytes.substr(0, signature_bytes);

  const std::string_view format = archive_format(bytes);
  FUZZ_CHECK(format == archive_format(head));
  FUZZ_CHECK(format.empty() || format_of_extension(format) == format);

  const content_type c = type_of_content(head, ids, named);
  if (named >= 10) {
    FUZZ_CHECK(c.what == content_type::verdict::as_named && c.type == -1);
    return 0;
  }
  FUZZ_CHECK(c.format == format);
  FUZZ_CHECK(c.empty == head.empty());
  const std::string_view expected = format_of_extension(ids[named]);
  const int takes = type_of_format(format, ids);
  FUZZ_CHECK(takes == -1 || (takes >= 0 && takes < 10 && !ids[takes].empty() &&
                             format_of_extension(ids[takes]) == format));
  for (int i = 0; takes >= 0 && i < takes; ++i) FUZZ_CHECK(format_of_extension(ids[i]) != format);
  switch (c.what) {
    case content_type::verdict::retyped:
      FUZZ_CHECK(!format.empty() && format != expected && c.type == takes && takes >= 0);
      break;
    case content_type::verdict::refused: {
      FUZZ_CHECK(!expected.empty() && format != expected && takes == -1);
      FUZZ_CHECK(!(format.empty() && head.starts_with("MZ")));
      const std::string words = refusal_words(c, ids[named]);
      FUZZ_CHECK(words.find(ids[named] + " archive") != std::string::npos);
      break;
    }
    case content_type::verdict::as_named:
      FUZZ_CHECK(format == expected || expected.empty() ||
                 (format.empty() && head.starts_with("MZ")));
      FUZZ_CHECK(c.type == -1);
      break;
  }

  // As the processor reads the upload: its first bytes from the file, the table from FRL.CFG.
  fuzzing::rig r;
  for (int i = 0; i < 10; ++i) set_field_text(r.p.config.id[i], ids[static_cast<std::size_t>(i)]);
  const std::string path = (fuzzing::scratch() / "UPLOAD").string();
  fuzzing::put(path, bytes);
  FUZZ_CHECK(file_head(path) == head);
  const content_type from_file = r.p.content_of(path, named);
  FUZZ_CHECK(from_file.what == c.what && from_file.type == c.type && from_file.format == c.format);
  return 0;
}
