#pragma once
// The steps of the set-up and the handlers of the main webview that live in
// their own modules.
#include "main/deep_link_rules.h"
#include "main/deep_link_wiring.h"
#include "main/new_window_wiring.h"
#include "main/page_bridge.h"
#include "main/connection_recovery_wiring.h"
#include "main/ui_state_command.h"
