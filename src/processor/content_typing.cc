#include "processor/content_typing.h"

#include "platform/error_text.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "processor/archive_signature.h"
#include "processor/processor.h"

namespace frl {

content_type type_of_content(std::string_view head, const std::array<std::string, 10>& ids,
                             int named) {
  content_type c;
  if (named < 0 || named >= static_cast<int>(ids.size())) return c;
  const std::string_view expected = format_of_extension(ids[named]);
  c.format = archive_format(head);
  c.empty = head.empty();
  if (!c.format.empty() && c.format == expected) return c;
  if (const int t = type_of_format(c.format, ids); t >= 0) {
    c.what = content_type::verdict::retyped;
    c.type = t;
    return c;
  }
  // A type whose signature is not known here (a row the sysop added for another archiver) is
  // left to its archiver: its bytes cannot be told wrong.
  if (expected.empty()) return c;
  // A self-extracting archive (a DOS program, "MZ") renamed to its archive's extension: the
  // archivers unpack those, so the archiver decides.
  if (c.format.empty() && head.starts_with("MZ")) return c;
  c.what = content_type::verdict::refused;
  return c;
}

int type_of_format(std::string_view format, const std::array<std::string, 10>& ids) {
  if (format.empty()) return -1;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!ids[i].empty() && format_of_extension(ids[i]) == format) return static_cast<int>(i);
  return -1;
}

std::optional<std::string> file_head(const std::string& path) {
  platform::binary_file f;
  if (!f.open(path, "r")) return std::nullopt;
  std::string head(signature_bytes, '\0');
  head.resize(f.read(head.data(), head.size()));
  return head;
}

std::string refusal_words(const content_type& c, std::string_view named_id) {
  const std::string id(named_id);
  const std::string a =
      !id.empty() && std::string_view("AEIOU").find(id[0]) != std::string_view::npos ? "an " : "a ";
  if (c.empty) return "is empty, not " + a + id + " archive";
  return "is named as " + a + id + " archive, but its content is " +
         (c.format.empty() ? std::string("of no archive format known")
                           : "of the " + std::string(c.format) +
                                 " format, which no configured archive type handles");
}

namespace {

const char* const says = "** Ferrolith says - ";

}  // namespace

content_type processor::content_of(const std::string& path, int named) const {
  if (ext.type_by_content == 0 || named < 0 || named >= archive_types) return {};
  // Unreadable, it is left to the archiver, whose failure names the cause.
  const std::optional<std::string> head = file_head(path);
  return head ? type_of_content(*head, configured_ids(), named) : content_type{};
}

std::array<std::string, archive_types> processor::configured_ids() const {
  std::array<std::string, archive_types> ids;
  for (int i = 0; i < archive_types; ++i) ids[i] = field_text(config.id[i]);
  return ids;
}

void processor::type_upload_by_content() {
  const content_type c = content_of(upload_path(), work_type);
  const std::string named = field_text(config.id[work_type]);
  if (c.what == content_type::verdict::refused) {
    content_refusal = "the upload " + old_name[0].str() + " " + refusal_words(c, named);
    return;
  }
  if (c.what != content_type::verdict::retyped) return;
  const std::string id = field_text(config.id[c.type]);
  temp_type = work_type = original_type = c.type;
  file_report_.typed_as = id;
  log_text(says + old_name[0].str() + " - Content is " + std::string(c.format) + ", handled as " +
           id + " **\n");
  // Converted, it takes the target's extension in any case. Unconverted, it is delivered under
  // the name of what it is (FAKE.ARJ, a ZIP, as FAKE.ZIP) with its bytes unchanged: a caller
  // who downloads it must know which archiver opens it. A name that would not fit its slot is
  // kept.
  if (convert_file != no_type) return;
  const int kept = convert_file;
  convert_file = c.type;
  eline.assign(old_name[0].view());
  convert();
  convert_file = kept;
  name_text renamed;
  if (renamed.assign(eline.view())) new_name[0] = renamed;
}

bool processor::refuse_by_content() {
  if (content_refusal.empty()) return false;
  readback = 1;
  // Its archiver would have failed on it: the log says so as for any other, then what its
  // content is.
  log_text(says + old_name[0].str() + " Triggered Compression error **\n");
  log_text(says + old_name[0].str() + " - Content is no " + field_text(config.id[work_type]) +
           " archive **\n");
  note_cause(content_refusal);
  return true;
}

bool processor::renamed_by_content() const {
  return convert_file == no_type && !old_name[0].empty() &&
         new_name[0].view() != old_name[0].view();
}

void processor::stage_renamed_upload() {
  if (readback != 0 || !renamed_by_content()) return;
  // The upload in the configured source directory, as copy_file takes it.
  const std::string from = upload_path();
  const std::string to = hold_path[0].str() + "\\" + new_name[0].str();
  if (platform::copy_into_place(from, to, false) == platform::copy_outcome::copied) return;
  readback = 1;
  log_text(says + old_name[0].str() + " - Could not be copied to the work directory as " +
           new_name[0].str() + " **\n");
  if (std::string why = platform::open_refusal(from, "r"); !why.empty())
    note_cause("the upload " + old_name[0].str() + " cannot be read (" + written_path(from) +
               "): " + why);
  else
    note_cause("copying " + written_path(from) + " to " + written_path(to) +
               " failed (is the work drive full?)");
}

}  // namespace frl
