/*
 * Decides from facts already gathered whether a port counts as one of the family's and whether a
 * client may command it. The checks build on each other: the command check first demands all that
 * the port check demands, then adds the sharing rule for remote clients.
 */
#include "printer_rights.h"

#include <cstring>

namespace {

const char FamilyDriverPrefix[] = "KR905 ";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

bool IsFamilyDriver(const char* driverName)
{
    // The array size includes the closing zero, so six characters are compared. "KR905 " alone
    // fails and "KR905 X" passes; index 6 is read only after the first six matched.
    return strncmp(driverName, FamilyDriverPrefix, sizeof(FamilyDriverPrefix) - 1) == 0 &&
           driverName[sizeof(FamilyDriverPrefix) - 1] != '\0';
}

bool PortListHolds(const char* portNames, const char* portName)
{
    size_t wanted = strlen(portName);
    // An empty name would otherwise match the gap in "A:,,B:".
    if (wanted == 0)
        return false;
    const char* p = portNames;
    while (*p) {
        while (IsSpace(*p))
            p++;
        const char* start = p;
        while (*p && *p != ',')
            p++;
        const char* end = p;
        while (end > start && IsSpace(end[-1]))
            end--;
        if (static_cast<size_t>(end - start) == wanted && memcmp(start, portName, wanted) == 0)
            return true;
        if (*p == ',')
            p++;
    }
    return false;
}

bool IsFamilyPrinterPort(const PrinterFacts& facts, const char* portName)
{
    return facts.found && IsFamilyDriver(facts.driverName) && PortListHolds(facts.portNames, portName);
}

bool MayCommandPrinter(const PrinterFacts& facts, const char* portName, bool remoteClient)
{
    return IsFamilyPrinterPort(facts, portName) && (!remoteClient || facts.shared);
}
