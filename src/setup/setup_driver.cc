// The setup program's course: open (or create) the configuration file, alternate between the two
// screens, then save the working copy (F1) or leave the file as it was (ESC).
#include "platform/file.h"
#include "platform/file_system.h"
#include "setup/setup.h"

namespace frl::setup {

namespace keys = platform::keys;

int setup_program::stop(std::string message) {
  left = 1, top = 1, right = 80, bottom = 25;
  fground = 7, bground = 0;
  screen();
  io_.model.put_text(message);
  wait_ms(3000);
  final_message_ = std::move(message);
  return 1;
}

int setup_program::run() {
  const std::string& path = io_.config_path;
  // An existing file is only ever updated: one that is there but cannot be opened for reading
  // and writing is reported, never replaced by a new one. Nor is anything else by that name (a
  // directory, or a link, which is never written through).
  bool openable = platform::binary_file().open(path, "r+b");
  if (!openable && platform::file_exists(path))
    return stop(path + ": the configuration file cannot be opened for reading and writing");
  if (!openable && platform::name_exists(path))
    return stop(path + ": the configuration file must be a file of its own, not a link or a " +
                "directory");
  if (!openable) {
    // On the screen: standard output is the terminal that the screens have taken over.
    io_.model.put_text(" FRL Configuration file not found, creating one....\n");
    set_defaults(config);
    if (!save_config(path, config))
      return stop(path + ": the configuration file cannot be created");
    created_ = true;
    wait_ms(2000);
    if (!platform::binary_file().open(path, "r+b"))
      return stop(path + ": the configuration file cannot be opened for reading and writing");
  }

  load_result loaded = load_config(path);
  if (loaded.status == load_status::old_format) {
    fground = 7, bground = 0;
    screen();
    const char* old = "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!";
    put_at(18, 12, old);
    wait_ms(5000);
    final_message_ = old;
    return 1;
  }
  if (loaded.status != load_status::ok)
    return stop(path + ": the configuration file cannot be read");
  config = loaded.config;
  config1 = loaded.config;
  ext1 = loaded.ext;
  ext_kept = loaded.config_ext_kept;

  key_type = platform::key{};
  while (!key_is(keys::esc) && !key_is(keys::f1)) {
    edit_config();
    if (key_is(keys::f3))
      edit_limits();
    else if (!key_is(keys::f1) && !key_is(keys::esc))
      edit_proto();
  }

  if (key_is(keys::esc)) {
    screen();
    put_at(26, 12, "NEW DATA NOT SAVED... EXITING");
    wait_ms(1000);
  } else {
    format_strings(config1);
    // An entry cleared on the compression table screen after the basic settings screen showed
    // the convert mode naming it: saved as no conversion, as that screen would now show it.
    const int cm = config1.convert_mode;
    if (cm >= 0 && cm < no_type && (config1.id[cm][0] == '\0' || config1.id[cm][0] == '-'))
      config1.convert_mode = no_type;
    bool owner_kept = true;
    if (!save_config(path, config1, ext1, ext_kept, &owner_kept))
      return stop(path + ": the configuration file could not be written; it is unchanged");
    if (!owner_kept) final_message_ = path + ": saved, but its owner and group could not be kept";
    screen();
    put_at(27, 12, "NEW DATA SAVED... EXITING");
    wait_ms(1000);
  }

  left = 1, top = 1, right = 80, bottom = 25;
  fground = 7, bground = 0;
  screen();
  if (io_.shown_on) io_.shown_on->present(io_.model);
  return 0;
}

}  // namespace frl::setup
