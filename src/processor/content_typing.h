// Archives typed by their bytes as well as their names: a ZIP renamed FAKE.ARJ is handed to the
// ZIP archiver, and a text file named NOTES.ZIP to none. Only names of a configured archive type
// are looked at: a file whose name is of no such type (a .DOCX or .JAR is a ZIP inside) stays
// what its name says, since repacking it would ruin it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace frl {

struct content_type {
  enum class verdict {
    as_named,  // the bytes agree with the name, or cannot tell it wrong
    retyped,   // the bytes are of another configured type: `type`
    refused,   // named as an archive the bytes are not
  };
  verdict what = verdict::as_named;
  int type = -1;            // retyped: the configured type the bytes are of
  std::string_view format;  // the format the bytes show ("ZIP"); empty: none known
  bool empty = false;       // the file has no bytes at all
};

// The verdict on an archive whose name gave it configured type `named`, from the first bytes of
// the file (`head`, at least signature_bytes of them when the file has that many) and the
// extensions of the ten configured types (empty: unused).
content_type type_of_content(std::string_view head, const std::array<std::string, 10>& ids,
                             int named);

// The configured type (of the ten extensions `ids`) that takes an archive of `format`: the lowest
// one whose extension is of that format, as the lowest matching name takes a file; -1: none.
int type_of_format(std::string_view format, const std::array<std::string, 10>& ids);

// The first signature_bytes of the file at `path` (fewer when it is shorter); nullopt when it
// cannot be opened.
std::optional<std::string> file_head(const std::string& path);

// Why a refused archive is no archive of its name's type, for its cause: "is empty, not a ZIP
// archive", "is named as a ZIP archive, but its content is of no archive format known".
std::string refusal_words(const content_type& c, std::string_view named_id);

}  // namespace frl
