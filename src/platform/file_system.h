// Files and directories, by configured path. Nothing here follows a symbolic link to change or
// delete what it points at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frl::platform {

bool file_exists(std::string_view configured);       // a regular file (not through a link)
bool directory_exists(std::string_view configured);  // a directory (not through a link)
// A directory, or a link to one: somewhere a configured directory can be worked in.
bool directory_reached(std::string_view configured);
std::optional<std::uint64_t> file_size(std::string_view configured);
// Anything by that name: a file, a directory, a link (even one to nothing), a device.
bool name_exists(std::string_view configured);
// A symbolic link by that name (to anything, or to nothing).
bool is_symlink(std::string_view configured);
// A FIFO, a device or a socket by that name (links followed): what no log or report may be.
bool is_special_file(std::string_view configured);

// A link is removed itself, never its target. Here and below, a call that fails notes its reason
// for last_failure() (error_text.h).
bool remove_file(std::string_view configured);
bool make_directory(std::string_view configured);
// Gives a directory (not a link) these permission bits; false when it is none or they cannot be.
bool set_directory_mode(std::string_view configured, unsigned mode);
bool remove_directory(std::string_view configured);  // only when empty
// Renames, replacing an existing target (atomically on one file system).
bool rename_file(std::string_view from, std::string_view to);

// Renames temp (a new file in the target's directory) over target, first giving temp the owner,
// group and mode of the file it replaces, as far as the running user may set them: a file the BBS
// keeps writing stays the BBS's. A target not there yet leaves temp as it was made (its directory's
// group where the directory asks for it). false when the rename fails. *owner_kept is set false
// when the owner or the group could not be kept.
bool replace_keeping_owner(std::string_view temp, std::string_view target,
                           bool* owner_kept = nullptr);
// True when the path names a regular file that has further hard links: a new file renamed over it
// would split it from them, so such a file is rewritten in place.
bool has_other_links(std::string_view configured);

// Read-only means no owner write permission (dir_search clears it on the files it finds).
bool is_read_only(std::string_view configured);

// DOS time stamps: the modification time in local time, packed as DOS date (high 16 bits) and
// time (low 16 bits), 2-second steps, years 1980 to 2107. Read with a status call, so read-only
// files give their own stamp; nullopt when the file cannot be examined.
std::optional<std::uint32_t> read_stamp(std::string_view configured);
bool write_stamp(std::string_view configured, std::uint32_t stamp);
// The stamp read_stamp gives for a file after write_stamp(stamp): stamp itself, except for a time
// of day the clock jumps over on that date, which reads back as the time the jump lands on.
// nullopt for a stamp write_stamp refuses.
std::optional<std::uint32_t> stamp_read_back(std::uint32_t stamp);
// The DOS stamp of a moment given in seconds since the epoch (local time).
std::uint32_t dos_stamp_of(std::int64_t unix_seconds);

// True when both paths name one existing file (the same device and inode, links followed).
bool same_file(std::string_view a, std::string_view b);

// A new, empty file in a directory under a name that nothing else can bear: it begins with a dot
// and is longer than a DOS name (so no directory search, list line or DOS program meets it),
// holds this process's id and a count (so two runs never share one), and is made with exclusive
// creation (so it never stands for a file that was there before, an archive member included).
// Returns the configured path of the new file; nullopt when none could be made.
std::optional<std::string> make_temp_file(std::string_view configured_dir);
// True for a name make_temp_file gives (in any process): what a killed run may leave behind.
bool is_temp_name(std::string_view name);

// A new directory that only this user may enter (mode 0700), under TMPDIR (under /tmp when TMPDIR
// is unset or not absolute), named prefix and six random characters: its host path; nullopt
// when none can be made.
std::optional<std::string> make_private_directory(std::string_view prefix);

// Copies one regular file to a target path, keeping its time stamp: the copy is made under a
// temporary name (make_temp_file) in the target's directory and then renamed to the target, so
// a failed copy leaves no partial file and the old target as it was. Nothing is copied onto
// itself: when both paths name one file, that is the outcome. With replace, a file already
// there is replaced; without it, a target that exists under any case of its name is taken and
// stays as it is (the rename itself refuses to replace, so a file arriving meanwhile is safe
// too). A durable copy is on the disk, with the directory entry that names it, before it is
// reported made (the caller may then delete the original); copies between work directories
// need not be. A durable copy that replaced a file (with replace) whose directory then could not
// be synced is unsynced: the file it replaced is gone, so the copy stays under the name.
// Whatever failed, its reason is in last_failure().
enum class copy_outcome { copied, same_file, taken, failed, unsynced };
copy_outcome copy_into_place(std::string_view from, std::string_view to, bool durable = true,
                             bool replace = true);

// A copy made in two steps, so that a caller can note what it is about to place before the name
// appears: stage_copy writes the copy under a temporary name beside the target (nullopt when it
// cannot), place_staged renames it to the target (as copy_into_place does; any other outcome
// removes the temporary file), drop_staged removes it. The device and inode identify the placed
// file afterwards: a rename keeps them.
struct staged_copy {
  std::string temp;    // host path of the temporary file
  std::string target;  // host path of the target
  std::uint64_t device = 0, inode = 0;
};
std::optional<staged_copy> stage_copy(std::string_view from, std::string_view to, bool durable);
copy_outcome place_staged(const staged_copy& staged, bool durable, bool replace);
void drop_staged(const staged_copy& staged);

// When an entry (not through a link) was last changed: made, renamed or given another mode, in
// seconds since the epoch; a copy keeps its source's modification time but not this. nullopt
// when there is none.
std::optional<std::int64_t> change_time(std::string_view configured);

// The device and inode of an entry (not through a link); nullopt when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_key(std::string_view configured);

// Brings a directory's entries (a file made, renamed or removed in it) onto the disk.
bool sync_directory(std::string_view configured);

// Brings files already written (and closed) onto the disk: their writing is started for all of
// them first, then each is synced, so a batch costs about one journal commit instead of one per
// file, and then the directories that name them. false when any of them cannot be opened or
// synced. Links are never followed.
bool sync_files(const std::vector<std::string>& configured);

// Every entry of a directory, in byte order of the names (for emptying level directories and
// expanding wildcards: nothing is filtered here).
enum class entry_kind { regular, directory, symlink, other };
struct dir_entry {
  std::string name;
  entry_kind kind;
};
std::vector<dir_entry> list_directory(std::string_view configured);

// Removes a directory entry of any kind; a directory with everything below it. Links are removed,
// never followed.
bool remove_entry(std::string_view configured);

}  // namespace frl::platform

namespace frl::platform {

// Removes everything inside a directory, whatever it is: hidden files, subdirectories with all
// below them (read-only ones are made writable first), links (removed, never followed), devices,
// pipes and sockets. The directory itself stays. true when it is empty afterwards.
bool empty_directory(std::string_view configured);

// Removes, anywhere below a directory, every entry that is neither a regular file nor a
// directory (links, devices, pipes, sockets); links are never followed. Returns the removed
// entries' names relative to the directory ("SUB/LINK"), in the order of the walk. What stays is
// made readable to its owner (a file its archive gave no permissions, a directory without its
// owner's): the programs that read it next hold no capability to read past a mode.
std::vector<std::string> remove_special_entries(std::string_view configured);

// The regular files anywhere below a directory, by name relative to it ("SUB/B.TXT") and size,
// in the order of the walk; links are never followed.
struct tree_file {
  std::string name;
  std::uint64_t size;
  std::int64_t mtime_ns = 0;  // with the inode: whether the file is still the one seen before
  std::uint64_t inode = 0;
};
std::vector<tree_file> regular_files(std::string_view configured);

// Reads regular files anywhere below a directory, in the order of the walk, links never
// followed: for each one `wants` says whether to read it, `bytes` then takes its contents in
// pieces and `done` follows its last piece. false when the directory cannot be walked or a
// wanted file cannot be read whole.
class tree_reader {
 public:
  virtual ~tree_reader() = default;
  virtual bool wants(const tree_file& f) = 0;
  virtual void bytes(const char* data, std::size_t n) = 0;
  virtual void done(const tree_file& f) = 0;
};
bool read_regular_files(std::string_view configured, tree_reader& reader);
// Their sizes added up.
std::uint64_t regular_bytes(std::string_view configured);

}  // namespace frl::platform
