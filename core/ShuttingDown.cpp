/*
 * Defines the program-wide ShuttingDown flag, which starts out false.
 */
#include "core/ShuttingDown.h"

bool ShuttingDown = false;
