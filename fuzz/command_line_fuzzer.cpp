// Fuzz target "command_line": any bytes as the monitor's command line, split from
// the right, then the names it yields through everything built from them: the
// instance and mailslot names and a full pipe request. Checks: the fields are
// pieces of the line (inside its one pair of enclosing quotes, if any) in order,
// the instance name stays within 260 characters and the request's strings end
// inside their fields.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "command_line.h"
#include "kernel_object_names.h"
#include "status_pipe_request.h"

namespace {

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    for (unsigned char c : text)
        wide.push_back(c);
    return wide;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: a read past `size` is a read past the buffer.
    std::unique_ptr<char[]> line(new char[size ? size : 1]);
    memcpy(line.get(), data, size);
    CommandLineFields fields;
    if (!SplitCommandLine(line.get(), size, &fields))
        return 0;
    std::string text(UnquoteCommandLine(std::string_view(line.get(), size)));
    Check(text.size() == size || text.size() + 2 <= size);
    Check(text.compare(0, fields.printerName.size(), fields.printerName) == 0);
    Check(text.compare(fields.printerName.size(), 1, ";") == 0);
    Check(text.compare(fields.printerName.size() + 1, fields.portName.size(), fields.portName) == 0);
    Check(!(fields.startedByUser && fields.lmolMode));

    std::u16string printer = Widen(fields.printerName), port = Widen(fields.portName);
    std::u16string instance = BuildInstanceName(printer, port);
    Check(instance.size() <= 260);
    Check(instance.find(u'\\', 7) == std::u16string::npos);
    std::u16string mailslot = BuildMailslotName(printer, port);
    Check(mailslot.size() == printer.size() + port.size() + 21);

    PipeRequest request;
    for (bool shared : {false, true}) {
        if (FillPipeRequest(&request, QueryStatus, 0, fields.printerName, shared, fields.portName,
                            "PC1", fields.printerName)) {
            Check(memchr(request.requester, 0, sizeof request.requester) != nullptr);
            Check(memchr(request.printerName, 0, sizeof request.printerName) != nullptr);
            Check(memchr(request.portName, 0, sizeof request.portName) != nullptr);
            Check(request.printerName[0] != '\0');
        }
    }
    return 0;
}
