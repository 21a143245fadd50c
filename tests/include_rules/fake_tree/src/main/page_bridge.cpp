/*
 * Builds a string constant whose text is the included page_bridge.js.inc file.
 */
#include "main/page_bridge.h"

#include "config/command_set.h"
#include "framework/state.h"
#include "window_control_rules.h"

constexpr const char* kScript =
#include "page_bridge.js.inc"
    ;
