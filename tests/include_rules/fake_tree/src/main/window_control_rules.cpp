#include "main/window_control_rules.h"

#include "window_control_rules.h"
