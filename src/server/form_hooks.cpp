/*
 * Defines the program's single hook table, constant-initialized, so every member is null until
 * registration.
 */
#include "server/form_hooks.h"

FormHandlingHooks formHooks;
