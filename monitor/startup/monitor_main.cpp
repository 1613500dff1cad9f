// Entry of KR905MON, the status monitor.
#include "monitor_context.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    return 0;
}
