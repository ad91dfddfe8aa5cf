#include "platform/dir_search.h"
