#pragma once
#include "framework/services/deep_link.h"
