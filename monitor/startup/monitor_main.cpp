// Entry of KR905MON, the status monitor: the 8-bit command line goes to the launch.
#include "launch.h"
#include "library_loading.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // Before any library is loaded: none from the current folder or PATH.
    RestrictLibrarySearch();
    return RunMonitorLaunch(commandLine);
}
