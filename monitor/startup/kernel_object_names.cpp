// Instance (mutex) and mailslot names of the monitor.
#include "kernel_object_names.h"

std::u16string BuildInstanceName(std::u16string_view printerName, std::u16string_view portName)
{
    std::u16string names;
    names.reserve(printerName.size() + portName.size());
    names.append(printerName).append(portName);
    // A '\' would name another namespace; the other rules see the replaced names.
    unsigned sum = 0;
    for (char16_t& unit : names) {
        if (unit == u'\\')
            unit = u'|';
        sum = (sum + unit) & 0xFFFF;
    }

    std::u16string name = u"Global\\" + names;
    if (names.size() <= InstanceNamesWhole)
        return name;
    name.resize(InstanceNameCut);
    std::string digits = std::to_string(sum);
    name.append(digits.begin(), digits.end());
    return name;
}

std::u16string BuildMailslotName(std::u16string_view printerName, std::u16string_view portName)
{
    std::u16string name = u"\\\\.\\mailslot\\";
    name.append(printerName).append(u"\\lmtosm\\").append(portName);
    return name;
}
