#include "processor/processor.h"

namespace frl {

void processor::action() {}

}  // namespace frl
