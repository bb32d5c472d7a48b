// The field-list declarations of fixed-layout records live in the core, so
// that the settings record there uses them too.
#pragma once

#include "core/record_fields.h"
