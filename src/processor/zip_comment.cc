#include "processor/processor.h"

namespace frl {

void processor::comment_zip() {}

}  // namespace frl
