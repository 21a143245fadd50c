#pragma once
#include "framework/app.h"
