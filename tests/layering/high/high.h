// A high folder that includes down, as the table allows.
#pragma once
#include "low/low.h"
#include <vector>
