// The monitor's command line: printer name ; port name ; marker field ; ignored
// tail, split from the right so that a printer name may itself hold ';'.
// Plain C++: no Windows headers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct CommandLineFields {
    std::string printerName;  // everything before the third-last ';'
    std::string portName;     // between the third-last and the last-but-one ';'
    bool startedByUser = false;  // the marker holds neither "lmex" nor "lmol"
    bool lmolMode = false;       // the marker holds "lmol" and not "lmex"
};

// The text inside one pair of quotes that encloses the whole line (a printer name
// with spaces passed as one quoted argument, as the shell's start and
// ShellExecute pass it), else the line as it is.
std::string_view UnquoteCommandLine(std::string_view line);

// Splits length bytes of text (8-bit, system code page), inside the quotes when
// one pair encloses the whole line. False when fewer than three ';' are present;
// fields is then unspecified.
bool SplitCommandLine(const char* text, size_t length, CommandLineFields* fields);
