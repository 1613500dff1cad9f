// The file name a printer's start-up shortcut gets from the printer's name.
// Plain C++: no Windows headers.
#pragma once

#include <string>
#include <string_view>

// The name with every character that a file name cannot hold (\ / : * ? " < > |
// and the control characters) replaced by '_', so that the shortcut always lands
// in the Startup folder itself, never in another folder or an alternate data
// stream. Other characters stay as they are: the shortcut of an ordinary name is
// the one earlier versions wrote. The length does not change.
std::u16string ShortcutFileName(std::u16string_view name);
