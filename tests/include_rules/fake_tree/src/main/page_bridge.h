#pragma once
#include "main/window_control_rules.h"
