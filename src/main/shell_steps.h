#pragma once
// The steps of the set-up and the handlers of the main webview that live in
// their own modules.
#include "main/deep_links.h"
#include "main/link_routing.h"
#include "main/new_window_handler.h"
#include "main/page_bridge.h"
#include "main/recovery_handlers.h"
#include "main/ui_state_command.h"
