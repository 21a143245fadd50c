#pragma once
#include "launcher/mod/settings.h"
