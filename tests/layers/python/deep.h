#pragma once

// The module past the public header: the layer check must refuse it.
#include "core/report.h"
