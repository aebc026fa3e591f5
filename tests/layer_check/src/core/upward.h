// Fixture of the layer check: core must not include settings.
#pragma once
#include "core/result.h"
#include "settings/saved_address.h"
