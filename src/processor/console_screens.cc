#include "processor/processor.h"

namespace frl {

void processor::opening_screen() {}

void processor::screen() {}

void processor::border() {}

void processor::close_it() {}

}  // namespace frl
