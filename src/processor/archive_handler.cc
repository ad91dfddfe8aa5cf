#include "processor/processor.h"

namespace frl {

void processor::handler() {}

void processor::layer_unpack() {}

void processor::unpack() {}

void processor::pack() {}

void processor::check_work() {}

void processor::clear_work() {}

void processor::clear_hold() {}

void processor::clear_all() {}

}  // namespace frl
