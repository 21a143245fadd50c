#include "session.h"

#include "main/page_bridge.h"
#include "settings.h"
