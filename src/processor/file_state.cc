// The values of one file's work, as bytes: the pass keeps them for a file taken up ahead of the
// ones before it, and a worker sends them back with what the file's work said. Every value that
// is set before the file's delivery and used at or after it is in the one list below; a value
// added to a file's work is added there.
#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>

#include "processor/processor.h"

namespace frl {

namespace {

// The writing side of the field functions: each value is appended to out with no name or type tag,
// so its place in the sequence is all that identifies it.
struct state_writer {
  static constexpr bool reading = false;
  std::string out;
  void raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
};

// The reading side: in is a view that shrinks from the front as values are taken, so the bytes it
// looks at must outlive the reader. failed is never reset once set, which lets callers read a
// whole sequence and check once at the end.
struct state_reader {
  static constexpr bool reading = true;
  std::string_view in;
  bool failed = false;
  void raw(void* p, std::size_t n) {
    // Too few bytes left: the target is zeroed so that no caller goes on with an unset count or
    // number, and in is left as it is.
    if (in.size() < n) {
      failed = true;
      std::memset(p, 0, n);
      return;
    }
    std::memcpy(p, in.data(), n);
    in.remove_prefix(n);
  }
};

template <class T>
struct is_fixed_text : std::false_type {};
template <std::size_t N>
struct is_fixed_text<fixed_text<N>> : std::true_type {};

// Every kind a field may be of, declared before any is defined, so that each finds the others.
template <class io, class T>
void field(io& f, T& v);
template <class io>
void field(io& f, std::string& s);
template <class io, class T, std::size_t N>
void field(io& f, std::array<T, N>& a);
template <class io, class T>
void field(io& f, std::vector<T>& v);
template <class io>
void field(io& f, program_failure& p);
template <class io>
void field(io& f, step_time& s);
template <class io>
void field(io& f, file_report& r);
template <class io>
void field(io& f, platform::run_result& r);
template <class io>
void field(io& f, platform::free_space_reply& r);
template <class io>
void field(io& f, processor::held_piece& h);

// A 64-bit byte count, then the bytes, so text holding zero bytes survives. "ab" takes 10 bytes: 8
// for the count and 2 for the text.
template <class io>
void field(io& f, std::string& s) {
  std::uint64_t n = s.size();
  f.raw(&n, sizeof n);
  if constexpr (io::reading) {
    // The count is compared with what is left before it is used, so a broken one fails here
    // instead of reaching substr or remove_prefix.
    if (f.failed || n > f.in.size()) {
      f.failed = true;
      s.clear();
      return;
    }
    s.assign(f.in.substr(0, n));
    f.in.remove_prefix(n);
  } else {
    f.raw(s.data(), s.size());
  }
}

// No count is written: N is part of the type, so both directions agree on it.
template <class io, class T, std::size_t N>
void field(io& f, std::array<T, N>& a) {
  for (T& v : a) field(f, v);
}

template <class io, class T>
void field(io& f, std::vector<T>& v) {
  std::uint64_t n = v.size();
  f.raw(&n, sizeof n);
  if constexpr (io::reading) {
    // Each element takes at least one byte, so a count above the bytes left cannot be true. With
    // 10 bytes left, a count of 1000 is refused before memory is taken for it.
    if (f.failed || n > f.in.size()) {
      f.failed = true;
      return;
    }
    // Makes n default elements for the loop below to fill; when writing, the same loop reads the
    // elements already there.
    v.assign(n, T{});
  }
  for (T& e : v) field(f, e);
}

// The comma operator runs its operands from left to right, so the order written here is the order
// of the bytes, in both directions.
template <class io>
void field(io& f, program_failure& p) {
  field(f, p.name), field(f, p.path), field(f, p.end), field(f, p.status), field(f, p.tail);
  field(f, p.tail_cut);
}

template <class io>
void field(io& f, step_time& s) {
  field(f, s.step), field(f, s.level), field(f, s.seconds), field(f, s.program);
}

template <class io>
void field(io& f, file_report& r) {
  field(f, r.file), field(f, r.outcome), field(f, r.cause), field(f, r.has_program);
  field(f, r.program), field(f, r.size_before), field(f, r.size_after), field(f, r.members);
  field(f, r.typed_as);
  field(f, r.sha256_before), field(f, r.sha256_after), field(f, r.steps);
  field(f, r.bad_name);
}

template <class io>
void field(io& f, platform::run_result& r) {
  field(f, r.status), field(f, r.end), field(f, r.error), field(f, r.program), field(f, r.tail);
  field(f, r.output_cut);
}

template <class io>
void field(io& f, platform::free_space_reply& r) {
  field(f, r.df_avail), field(f, r.df_total), field(f, r.df_bsec), field(f, r.df_sclus);
}

template <class io>
void field(io& f, processor::held_piece& h) {
  field(f, h.what), field(f, h.text), field(f, h.name), field(f, h.n);
}

// Chosen when no more specialised overload fits. Numbers and enums go as their bytes in memory, so
// writer and reader must agree on type sizes and byte order.
template <class io, class T>
void field(io& f, T& v) {
  if constexpr (is_fixed_text<T>::value) {
    std::string s = v.str();
    field(f, s);
    if constexpr (io::reading) v.assign(s);
  } else if constexpr (std::is_same_v<T, std::chrono::steady_clock::time_point>) {
    // A steady clock's count has no calendar meaning; it can only be compared with times of the
    // same clock.
    auto ticks = v.time_since_epoch().count();
    f.raw(&ticks, sizeof ticks);
    if constexpr (io::reading) v = T(typename T::duration(ticks));
  } else {
    // Stops the build for a struct without an overload of its own. Copying its bytes would carry
    // over pointers, such as those inside a std::string, that mean nothing to the reader.
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a field of no known kind");
    f.raw(&v, sizeof v);
  }
}

}  // namespace

// One list serves both directions, so saving and restoring cannot differ in order. The bytes hold
// no version, so they can only be read with the very list that wrote them.
template <class io>
void processor::file_state_fields(io& f) {
  // The run state's per-file values, and the pass's values set for each file.
  field(f, level), field(f, count), field(f, copy_deep), field(f, found), field(f, full);
  field(f, readback), field(f, copyback), field(f, fil_k), field(f, old_name), field(f, new_name);
  field(f, upload_name);
  field(f, temp_type), field(f, work_type), field(f, original_type), field(f, file_n);
  field(f, file_x), field(f, o_year), field(f, o_month), field(f, o_day), field(f, o_hour);
  field(f, o_min), field(f, o_sec), field(f, year), field(f, month), field(f, day);
  field(f, x_mode), field(f, file_done), field(f, arriving), field(f, left_alone);
  field(f, compress_file), field(f, compress_path), field(f, desc), field(f, desc_more);
  field(f, eline), field(f, misc2), field(f, command), field(f, copy_from), field(f, copy_to);
  field(f, from_file), field(f, source_path), field(f, move_file), field(f, convert_file);
  field(f, dest_free), field(f, work_free), field(f, dfree), field(f, ftime), field(f, done);
  field(f, config.skip_mode), field(f, diz_description), field(f, unlisted_file);
  field(f, content_refusal), field(f, dupe_bytes), field(f, dupe_members);
  field(f, dupe_result_members), field(f, desc_below), field(f, diz_took_below_);
  // The processor's own.
  field(f, file_report_), field(f, file_open_), field(f, file_started_), field(f, sent_to_bad_);
  field(f, scan_found_);
  field(f, last_members_), field(f, delivered_dir_), field(f, delivered_name_);
  field(f, unpack_limit_), field(f, unpacked_bytes_), field(f, unpack_reserve_);
  field(f, archives_unpacked_), field(f, last_run_), field(f, last_program_);
  field(f, copy_taken_), field(f, desc_written_), field(f, handler_next_),
      field(f, handler_worked_);
}

// The move is spelled out because a member of a local object is not moved by a plain return.
std::string processor::save_file_state() {
  state_writer w;
  file_state_fields(w);
  return std::move(w.out);
}

// Values are set in the processor as they are read, so after false it holds a mixture of old and
// new ones. Bytes left over count as failure too: they show that the writer had another list.
bool processor::restore_file_state(std::string_view bytes) {
  state_reader r{bytes};
  file_state_fields(r);
  return !r.failed && r.in.empty();
}

// The field functions take non-const references, as they also read, so the const result is copied
// first. The order must match decode_worker_result.
std::string processor::encode_worker_result(const worker_result& r) {
  state_writer w;
  int status = r.status;
  bool stopped = r.stopped;
  std::vector<held_piece> held = r.held;
  std::string state = r.state;
  field(w, status), field(w, stopped), field(w, held), field(w, state);
  return std::move(w.out);
}

// Reads into a local result, so a cut or overlong message gives nullopt and never a half-filled
// result.
std::optional<processor::worker_result> processor::decode_worker_result(std::string_view bytes) {
  state_reader rd{bytes};
  worker_result r;
  field(rd, r.status), field(rd, r.stopped), field(rd, r.held), field(rd, r.state);
  if (rd.failed || !rd.in.empty()) return std::nullopt;
  return r;
}

}  // namespace frl
