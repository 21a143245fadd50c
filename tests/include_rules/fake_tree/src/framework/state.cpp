#include "framework/state.h"

#include <cstdio>

#include "../base/result.h"
#include "app.h"
