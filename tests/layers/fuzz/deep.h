#pragma once

// A fuzz target on the command line: the layer check must refuse it.
#include "app/command_line.h"
