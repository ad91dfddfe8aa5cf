#include "processor/processor.h"

namespace frl {

void processor::copy_file() {}

void processor::update_desc() {}

int processor::copy_it() { return 0; }

}  // namespace frl
