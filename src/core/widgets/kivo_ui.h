#pragma once

// The shared widget kit.
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
