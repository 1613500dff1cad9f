// The one MonitorContext of the process.
#include "monitor_context.h"

MonitorContext gMonitor;
