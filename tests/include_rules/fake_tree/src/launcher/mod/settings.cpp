#include "launcher/mod/settings.h"

#include <vector>
