#include "client_identity.h"

#include <cstdio>

namespace {

typedef BOOL(WINAPI* GetClientComputerNameFn)(HANDLE, LPSTR, ULONG);
typedef BOOL(WINAPI* GetClientProcessIdFn)(HANDLE, PULONG);

// The name of a remote client's computer as the pipe reports it; false for a
// client of this computer (the call fails, or names this computer).
bool RemoteComputerName(HANDLE pipe, char* name, DWORD size)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto remoteName = reinterpret_cast<GetClientComputerNameFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetNamedPipeClientComputerNameA")));
    if (!remoteName || !remoteName(pipe, name, size) || !name[0])
        return false;
    char local[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD localSize = sizeof(local);
    return !GetComputerNameA(local, &localSize) || lstrcmpiA(local, name) != 0;
}

// The client's computer: its name as the pipe reports it for a remote client,
// this computer's name for a local one.
bool ClientComputerName(HANDLE pipe, char* name, DWORD size)
{
    if (RemoteComputerName(pipe, name, size))
        return true;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto processId = reinterpret_cast<GetClientProcessIdFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetNamedPipeClientProcessId")));
    ULONG pid = 0;
    if (!processId || !processId(pipe, &pid) || pid == 0)
        return false;
    return GetComputerNameA(name, &size) != 0;
}

}  // namespace

ClientIdentity IdentifyPipeClient(HANDLE pipe, char requester[RequesterFieldSize])
{
    char user[256] = {};
    DWORD userSize = sizeof(user);
    if (!ImpersonateNamedPipeClient(pipe))
        return IdentityUnknown;
    BOOL named = GetUserNameA(user, &userSize);
    if (!RevertToSelf())
        return IdentityBroken;  // never go on working under the client's identity
    char computer[MAX_COMPUTERNAME_LENGTH + 256] = {};
    if (!named || !user[0] || !ClientComputerName(pipe, computer, sizeof(computer)))
        return IdentityUnknown;
    int length = snprintf(requester, RequesterFieldSize, "%s\\%s", computer, user);
    if (length <= 0 || length >= static_cast<int>(RequesterFieldSize)) {
        requester[0] = '\0';
        return IdentityUnknown;
    }
    return IdentityKnown;
}

void PipeClientComputer(HANDLE pipe, char computer[ClientComputerNameSize], bool* remote)
{
    *remote = RemoteComputerName(pipe, computer, ClientComputerNameSize);
    if (!*remote)
        computer[0] = '\0';
}
