// The log-format code's test context (a profile over a fresh information
// directory with stand-ins for the subsystems above the log formats), shared
// with its own tests.
#include "logformat/logformat_support.cpp"
