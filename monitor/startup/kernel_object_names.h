// Names of the monitor's kernel objects: the single-instance mutex, one per printer
// and port, and the mailslot the language monitor writes its job notifications to.
// UTF-16 as char16_t so the rules build and are tested natively too.
#pragma once

#include <cstddef>
#include <string>

// Printer and port names of at most this many characters together give the whole
// instance name; longer ones are cut and end in a checksum.
constexpr size_t InstanceNamesWhole = 251;
constexpr size_t InstanceNameCut = 255;

// "Global\" + printer + port, every '\' turned into '|'. When the two names hold
// more than 251 characters together, the first 255 characters of that, followed by
// the sum of the code units of both names (after the replacement) modulo 65536 in
// decimal.
std::u16string BuildInstanceName(std::u16string_view printerName, std::u16string_view portName);

// "\\.\mailslot\" + printer + "\lmtosm\" + port, the names as they are.
std::u16string BuildMailslotName(std::u16string_view printerName, std::u16string_view portName);
