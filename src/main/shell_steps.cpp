#include "main/shell_steps.h"
