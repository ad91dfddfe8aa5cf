#include "processor/processor.h"

namespace frl {

void processor::date_finder() {}

void processor::date_it() {}

}  // namespace frl
