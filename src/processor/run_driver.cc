#include "processor/processor.h"

namespace frl {

int processor::run(const std::vector<std::string>&) { return 0; }

void processor::start_up(const std::vector<std::string>&) {}

void processor::list_mode() {}

void processor::ending() {}

void processor::log_text(std::string_view) {}

void processor::say(std::string_view) {}

void processor::pause_seconds(int) {}

void processor::pause_ms(int) {}

void processor::present() {}

}  // namespace frl
