// Fixture of the layer check: tools may include every layer.
#include "commands/dispatcher.h"
#include "local.h"
#include "window/product.h"
