#pragma once

// The transition tests make and probe their pictures as the effect tests do.
#include "core/effects/tests/EffectTestSupport.h"
