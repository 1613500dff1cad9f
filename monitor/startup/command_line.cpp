// Splitting of the monitor's command line from the right.
#include "command_line.h"

#include <string_view>

bool SplitCommandLine(const char* text, size_t length, CommandLineFields* fields)
{
    std::string_view rest(text, length);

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
