/*
 * Defines the one shared hook table, whose members start null.
 */
#include "options/options_hooks.h"

OptionsHooks optionsHooks;
