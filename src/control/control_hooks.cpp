/*
 * Defines the one hook table, set to null pointers before any dynamic initialisation runs.
 */
#include "control/control_hooks.h"

ControlHooks controlHooks;
