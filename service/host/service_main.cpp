// Entry of KR905HOST, the status service.
#include <windows.h>

int main()
{
    return 0;
}
