#include "platform/free_space.h"
