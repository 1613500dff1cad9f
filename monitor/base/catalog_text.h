// GetCatalogText: one user-visible text by number from the message catalogue
// (KR905DI.dll, loaded and released for every lookup).
#pragma once

#include <windows.h>

// Text numbers of the catalogue that more than one part of the monitor shows.
constexpr WORD TextCannotStart = 4847;  // the monitor cannot start (mailslot, start-up)

// Copies text `number` into destination, which holds limitBytes + 2 bytes: those
// are zero-filled and at most limitBytes bytes (limitBytes / 2 characters) of the
// text are copied, so the result is always terminated. Returns true when the
// catalogue was mapped and the text copied; false leaves destination untouched.
// A number the catalogue does not hold gives whatever it reports (an empty text).
bool GetCatalogText(WORD number, wchar_t* destination, int limitBytes);
