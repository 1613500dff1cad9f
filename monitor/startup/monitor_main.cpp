// Entry of KR905MON, the status monitor.
#include "monitor_context.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand)
{
    return 0;
}
