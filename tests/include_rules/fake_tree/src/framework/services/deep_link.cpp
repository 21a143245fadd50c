#include "deep_link.h"

#include <framework/state.h>
