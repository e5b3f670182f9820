#pragma once

// The split mode is stored with expenses, so it lives with the records.
#include "shared/models/split_mode.h"
