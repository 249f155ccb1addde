#pragma once

// The page past the public header: the layer check must refuse it.
#include "core/convert.h"
