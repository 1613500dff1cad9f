// kr905pipe --all: every spooler printer of this family on this computer, local
// and connected, with its state worded by the analyzer KR905AN.dll. The status
// comes through the status service while it runs (always for a printer shared from
// another computer), otherwise directly through the port library KR905PC.dll, or
// through the service's own device access when that library is not installed.
#pragma once

#include <string>

struct GlanceOptions {
    bool json = false;      // the JSON form instead of one text line per printer
    bool allLines = false;  // every status line's text, not only the first
    std::string requester;  // "COMPUTER\user" for the service's requests
};

// Lists the printers on stdout; the result is the exit status (printer_glance.h).
int RunPrinterGlance(const GlanceOptions& options);
