#include "processor/processor.h"

namespace frl {

void processor::conndoor() {}

void processor::connback() {}

}  // namespace frl
