// Entry of KR905MON, the status monitor: the 8-bit command line goes to the launch.
#include "launch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    return RunMonitorLaunch(commandLine);
}
