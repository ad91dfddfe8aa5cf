// The settings that the 2824-byte configuration record has no room for. They follow the record in
// FRL.CFG as one extension block: a signature, a version, a length, then the fields, every number
// little-endian. A reader of the record alone never looks past byte 2824, a file without the block
// gives the defaults below, and every program that saves keeps the block (bytes of fields that a
// later version added included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frl {

// Capacity of a path list field, terminator included.
inline constexpr std::size_t ext_paths_size = 256;

struct config_ext {
  // Limits per program that frl starts (archivers, the scanner). 0 means no limit.
  std::uint32_t time_limit = 600;     // wall-clock seconds
  std::uint32_t cpu_limit = 600;      // seconds of CPU time
  std::uint32_t file_limit = 4096;    // MiB: the largest file it may write
  std::uint32_t process_limit = 256;  // processes and threads at once
  // Limits per upload. The bytes unpacked over all its levels may reach unpack_factor times its
  // packed size plus unpack_extra MiB, and never more than the work drive has free.
  std::uint32_t unpack_factor = 64;
  std::uint32_t unpack_extra = 64;    // MiB
  std::uint32_t archive_limit = 256;  // archives unpacked for one upload
  // Paths beyond the work directory that started programs may read (a scanner's database, a
  // sysop's own tools) or write beneath (a scanner's log or quarantine directory). Entries are
  // separated by ";" and may be in DOS form (D:\CLAMAV) or native form.
  char read_paths[ext_paths_size] = {};
  char write_paths[ext_paths_size] = {};
  // Seconds an upload must have gone unmodified before it is taken up; 0: at once. An upload
  // still held open for writing by another process is always left for a later run.
  std::uint32_t settle_time = 0;
  // The run report (JSON Lines) every run appends to when --report names none; empty: none.
  char report_file[ext_paths_size] = {};
  // Uploads worked at once, each in level directories of its own; 0: one per core, 1: one after
  // another. Results, lines and index records are put in place in the list's order whatever it is.
  std::uint32_t workers = 0;
  // Descriptions from an archive's FILE_ID.DIZ (or DESC.SDI): 0 never, 1 when the upload's line
  // has no description, 2 always. At most diz_lines lines of it are taken (0: all).
  std::uint32_t diz_mode = 1;
  std::uint32_t diz_lines = 10;
  // 1: an upload whose bytes, or whose members, are those of a file already in dupe_areas goes to
  // the bad files.
  std::uint32_t dupe_check = 1;
  // 1: an archive whose content is of another configured type than its name says is handled as
  // that type.
  std::uint32_t type_by_content = 1;
  // 1: in BBS mode, files of the source directory that FILES.BBS does not name are taken up too,
  // after the listed ones.
  std::uint32_t unlisted = 0;
  // Areas a re-upload is looked for in; empty: the destination directory.
  char dupe_areas[ext_paths_size] = {};
  // The database of the areas' fingerprints (a cache); empty: FRLDUPES.DB in the work directory.
  char dupe_db[ext_paths_size] = {};
  // The unix socket of a virus-scanning daemon (ClamAV's clamd) that the scan alone may connect
  // to, and that the SCAN adapter is given as FRL_SCAN_SOCKET; empty: none.
  char scan_socket[ext_paths_size] = "/run/clamav/clamd.ctl";
  // 1: a run whose standard output is no terminal (cron, systemd) says only what is news, as
  // frl -q does: nothing at all when nothing was delivered, converted, failed or is wrong.
  std::uint32_t quiet = 0;
  // 1: every line of the log begins with the local date and time it was written at.
  std::uint32_t log_times = 0;
  // The user the started programs run as when frl runs as root (nobody, where the host has that
  // user); empty: frl's own user. Either way they run without capabilities.
  char run_as[ext_paths_size] = "nobody";
  // Names of frl's environment variables that started programs get beyond the few they always
  // get, separated by ";".
  char pass_env[ext_paths_size] = {};
  // KiB of output after which a started program is stopped (it may be asking a question); 0: no
  // bound.
  std::uint32_t output_limit = 1024;
};

// The block's framing: signature, version (uint16), then the length (uint32) of the field bytes
// that follow. Later versions only append fields, so a reader goes by the length: it takes each
// field that the length and the file both cover whole, and defaults for the rest.
inline constexpr char config_ext_signature[4] = {'F', 'R', 'L', 'X'};
// 2: settle_time, 3: report_file, 4: workers .. dupe_db, 5: scan_socket, 6: quiet, log_times,
// 7: run_as .. output_limit.
inline constexpr std::uint16_t config_ext_version = 7;

// Bytes of the fields this version knows: seven numbers of 4 bytes, the two path lists,
// settle_time, report_file, then six numbers and two paths, then scan_socket, then two numbers,
// then two texts and a number.
inline constexpr std::size_t config_ext_field_bytes =
    7 * 4 + 2 * ext_paths_size + 4 + ext_paths_size + 6 * 4 + 2 * ext_paths_size + ext_paths_size +
    2 * 4 + 2 * ext_paths_size + 4;

// The block's bytes for these settings. `kept` holds the bytes of fields beyond the ones this
// version knows (from a file written by a later version); they are written back after ours.
std::vector<unsigned char> encode_config_ext(const config_ext& x,
                                             const std::vector<unsigned char>& kept = {});
// Reads the block from the bytes that follow the record. Missing, cut or foreign bytes give the
// defaults for every field they do not hold whole; bytes of unknown later fields go to `kept`.
// A foreign signature counts as no block at all. Never reads past bytes + n.
config_ext decode_config_ext(const unsigned char* bytes, std::size_t n,
                             std::vector<unsigned char>* kept = nullptr);

// The entries of a path list field, in order: separated by ";", blanks around an entry trimmed,
// empty entries left out.
std::vector<std::string> split_paths(const char* field, std::size_t capacity = ext_paths_size);

}  // namespace frl
