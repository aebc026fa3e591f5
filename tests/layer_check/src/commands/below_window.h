// Fixture of the layer check: commands lies below the window core.
#pragma once
#include "commands/pairing.h"
#include "window/page_stack.h"
