#include "processor/processor.h"

namespace frl {

void processor::run_external() {}

void processor::comment_it() {}

}  // namespace frl
