// A low folder that reaches up: the include below breaks the table.
#pragma once
#include "high/high.h"
