#pragma once
#include "base/result.h"
#include "launcher/mod/settings_limits.h"
