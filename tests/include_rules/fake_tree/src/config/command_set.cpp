#include "config/command_set.h"
