// Splitting of the monitor's command line from the right.
#include "command_line.h"

#include <string_view>

std::string_view UnquoteCommandLine(std::string_view line)
{
    // Trailing blanks after the closing quote do not count; one pair only.
    size_t last = line.find_last_not_of(" \t");
    if (last == std::string_view::npos || last == 0 || line.front() != '"' || line[last] != '"')
        return line;
    return line.substr(1, last - 1);
}

bool SplitCommandLine(const char* text, size_t length, CommandLineFields* fields)
{
    std::string_view rest = UnquoteCommandLine(std::string_view(text, length));

    // The tail after the last ';' is dropped, whatever it holds.
    size_t cut = rest.rfind(';');
    if (cut == std::string_view::npos)
        return false;
    rest = rest.substr(0, cut);

    // The marker field decides who started the monitor; "lmex" wins over "lmol".
    cut = rest.rfind(';');
    if (cut == std::string_view::npos)
        return false;
    std::string_view marker = rest.substr(cut + 1);
    bool lmex = marker.find("lmex") != std::string_view::npos;
    bool lmol = marker.find("lmol") != std::string_view::npos;
    fields->startedByUser = !lmex && !lmol;
    fields->lmolMode = !lmex && lmol;
    rest = rest.substr(0, cut);

    cut = rest.rfind(';');
    if (cut == std::string_view::npos)
        return false;
    fields->portName.assign(rest.substr(cut + 1));
    fields->printerName.assign(rest.substr(0, cut));
    return true;
}
