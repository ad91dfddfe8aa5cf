#include "processor/processor.h"

namespace frl {

void processor::file_data() {}

void processor::check() {}

void processor::convert() {}

void processor::scan() {}

}  // namespace frl
