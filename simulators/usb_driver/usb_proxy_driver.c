/* Proxy driver for one simulated USB printer on the printer bench.
 *
 * Runs inside Wine's driver host as a kernel-driver service. It creates one
 * device object and the symbolic link that the device interface's path names,
 * and forwards every request it gets to a user-mode simulator over a named
 * pipe: one round trip per request. The simulator decides the outcome, the data
 * and the timing; this driver only carries it out:
 *   - "complete at once": the request completes inside the call;
 *   - otherwise the request is left pending and a worker thread completes it
 *     once its delay has run out (cancellable at any time);
 *   - "never complete": the request stays pending until the requester cancels
 *     it or closes its handle.
 * One service per simulated device; its service key names the device, the link
 * and the pipe (see usb_proxy_protocol.h). A Wine-only test fixture. */
#include <ntddk.h>

#include "usb_proxy_protocol.h"

#define NEVER_DUE (~(ULONGLONG)0)
#define POOL_TAG 0x7355524b /* 'KRUs' */

typedef struct ProxyState {
    PDEVICE_OBJECT device;
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    UNICODE_STRING pipeName;
    BOOLEAN linkCreated;
    HANDLE pipe;          /* connection to the simulator, NULL when not connected */
    KMUTEX pipeLock;      /* one round trip on the pipe at a time */
    LIST_ENTRY pending;   /* pending requests, guarded by the cancel spin lock */
    KEVENT wake;          /* a new pending request or the stop signal */
    HANDLE worker;
    volatile LONG stopping;
} ProxyState;

static ProxyState proxy;

/* Exported by the kernel but not declared by the ntddk headers at hand. */
NTSYSAPI NTSTATUS NTAPI ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);

/* ---- small helpers ----------------------------------------------------- */

static ULONGLONG NowMs(void)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    ULONGLONG f = (ULONGLONG)frequency.QuadPart;
    ULONGLONG c = (ULONGLONG)counter.QuadPart;
    if (f == 0)
        return 0;
    return (c / f) * 1000 + (c % f) * 1000 / f;
}

static void SleepMs(ULONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -(LONGLONG)ms * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

static void FreeString(UNICODE_STRING* s)
{
    if (s->Buffer)
        ExFreePoolWithTag(s->Buffer, POOL_TAG);
    s->Buffer = NULL;
    s->Length = s->MaximumLength = 0;
}

/* Reads a REG_SZ value of the service key into a freshly allocated string. */
static NTSTATUS ReadServiceString(HANDLE key, const WCHAR* valueName, UNICODE_STRING* out)
{
    UNICODE_STRING name;
    ULONG size = 0;
    KEY_VALUE_PARTIAL_INFORMATION* info;
    NTSTATUS status;
    ULONG chars;

    RtlInitUnicodeString(&name, valueName);
    status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, NULL, 0, &size);
    if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW)
        return NT_SUCCESS(status) ? STATUS_OBJECT_NAME_NOT_FOUND : status;
    info = ExAllocatePoolWithTag(PagedPool, size, POOL_TAG);
    if (!info)
        return STATUS_INSUFFICIENT_RESOURCES;
    status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, size, &size);
    if (NT_SUCCESS(status) && (info->Type != REG_SZ || info->DataLength < sizeof(WCHAR)))
        status = STATUS_OBJECT_TYPE_MISMATCH;
    if (NT_SUCCESS(status)) {
        chars = info->DataLength / sizeof(WCHAR);
        while (chars > 0 && ((WCHAR*)info->Data)[chars - 1] == 0)
            chars--;
        out->Buffer = ExAllocatePoolWithTag(PagedPool, (chars + 1) * sizeof(WCHAR), POOL_TAG);
        if (!out->Buffer) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            RtlCopyMemory(out->Buffer, info->Data, chars * sizeof(WCHAR));
            out->Buffer[chars] = 0;
            out->Length = (USHORT)(chars * sizeof(WCHAR));
            out->MaximumLength = (USHORT)((chars + 1) * sizeof(WCHAR));
        }
    }
    ExFreePoolWithTag(info, POOL_TAG);
    return status;
}

static NTSTATUS ReadServiceKey(PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    NTSTATUS status;

    InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               NULL, NULL);
    status = ZwOpenKey(&key, KEY_READ, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    status = ReadServiceString(key, USB_PROXY_VALUE_DEVICE_NAME, &proxy.deviceName);
    if (NT_SUCCESS(status))
        status = ReadServiceString(key, USB_PROXY_VALUE_LINK_NAME, &proxy.linkName);
    if (NT_SUCCESS(status))
        status = ReadServiceString(key, USB_PROXY_VALUE_PIPE_NAME, &proxy.pipeName);
    ZwClose(key);
    return status;
}

/* ---- the pipe to the simulator ------------------------------------------ */

static void DisconnectPipe(void)
{
    if (proxy.pipe) {
        ZwClose(proxy.pipe);
        proxy.pipe = NULL;
    }
}

static NTSTATUS ConnectPipe(void)
{
    OBJECT_ATTRIBUTES attributes;
    IO_STATUS_BLOCK io;
    NTSTATUS status = STATUS_PIPE_NOT_AVAILABLE;
    int attempt;

    if (proxy.pipe)
        return STATUS_SUCCESS;
    InitializeObjectAttributes(&attributes, &proxy.pipeName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               NULL, NULL);
    /* The simulator serves one connection at a time and opens a new instance
       right after a connection ends (or right after it starts): wait a little
       for it, not for long. */
    for (attempt = 0; attempt < 20 && !proxy.stopping; attempt++) {
        status = ZwCreateFile(&proxy.pipe, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io,
                              NULL, 0, 0, FILE_OPEN,
                              FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0);
        if (NT_SUCCESS(status))
            return status;
        proxy.pipe = NULL;
        if (status != STATUS_PIPE_BUSY && status != STATUS_PIPE_NOT_AVAILABLE &&
            status != STATUS_INSTANCE_NOT_AVAILABLE && status != STATUS_OBJECT_NAME_NOT_FOUND)
            break;
        SleepMs(25);
    }
    return status;
}

static NTSTATUS PipeWrite(const void* data, ULONG length)
{
    const UCHAR* p = data;
    while (length > 0) {
        IO_STATUS_BLOCK io;
        NTSTATUS status = ZwWriteFile(proxy.pipe, NULL, NULL, NULL, &io, (PVOID)p, length, NULL, NULL);
        if (!NT_SUCCESS(status))
            return status;
        if (io.Information == 0 || io.Information > length)
            return STATUS_PIPE_BROKEN;
        p += io.Information;
        length -= (ULONG)io.Information;
    }
    return STATUS_SUCCESS;
}

static NTSTATUS PipeRead(void* data, ULONG length)
{
    UCHAR* p = data;
    while (length > 0) {
        IO_STATUS_BLOCK io;
        NTSTATUS status = ZwReadFile(proxy.pipe, NULL, NULL, NULL, &io, p, length, NULL, NULL);
        if (!NT_SUCCESS(status))
            return status;
        if (io.Information == 0 || io.Information > length)
            return STATUS_PIPE_BROKEN;
        p += io.Information;
        length -= (ULONG)io.Information;
    }
    return STATUS_SUCCESS;
}

/* One round trip: sends the request and its input, receives the reply and
   copies its data into `output`. Any pipe failure drops the connection (the
   next request reconnects) and reads as an unplugged device. */
static NTSTATUS RoundTrip(const UsbProxyRequest* request, const void* input, void* output,
                          UsbProxyReply* reply)
{
    NTSTATUS status;
    BOOLEAN reused;

    KeWaitForSingleObject(&proxy.pipeLock, Executive, KernelMode, FALSE, NULL);
    reused = proxy.pipe != NULL;
    status = ConnectPipe();
    if (NT_SUCCESS(status))
        status = PipeWrite(request, sizeof(*request));
    if (!NT_SUCCESS(status) && reused) {
        /* The simulator went away since the last request (and may be back):
           nothing of this request reached it, so it is safe to send again. */
        DisconnectPipe();
        status = ConnectPipe();
        if (NT_SUCCESS(status))
            status = PipeWrite(request, sizeof(*request));
    }
    if (NT_SUCCESS(status) && request->inputLength > 0)
        status = PipeWrite(input, request->inputLength);
    if (NT_SUCCESS(status))
        status = PipeRead(reply, sizeof(*reply));
    if (NT_SUCCESS(status) && reply->dataLength > request->outputLength)
        status = STATUS_PIPE_BROKEN;
    if (NT_SUCCESS(status) && reply->dataLength > 0)
        status = PipeRead(output, reply->dataLength);
    if (!NT_SUCCESS(status))
        DisconnectPipe();
    KeReleaseMutex(&proxy.pipeLock, FALSE);
    return status;
}

/* ---- pending requests ----------------------------------------------------- */

static void CompleteWith(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

static void CompleteList(LIST_ENTRY* list)
{
    while (!IsListEmpty(list)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(list), IRP, Tail.Overlay.ListEntry);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

static void IrpSetDue(PIRP irp, ULONGLONG due)
{
    irp->Tail.Overlay.DriverContext[0] = (PVOID)(ULONG_PTR)due;
}

static ULONGLONG IrpDue(PIRP irp)
{
    return (ULONGLONG)(ULONG_PTR)irp->Tail.Overlay.DriverContext[0];
}

static VOID NTAPI CancelPending(PDEVICE_OBJECT device, PIRP irp)
{
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CompleteWith(irp, STATUS_CANCELLED, 0);
}

/* Leaves the request pending for the worker; its status and count are already set. */
static NTSTATUS QueuePending(PIRP irp, ULONGLONG due)
{
    KIRQL irql;

    IrpSetDue(irp, due);
    IoMarkIrpPending(irp);
    IoAcquireCancelSpinLock(&irql);
    if (irp->Cancel || proxy.stopping) {
        IoReleaseCancelSpinLock(irql);
        CompleteWith(irp, STATUS_CANCELLED, 0);
        return STATUS_PENDING;
    }
    IoSetCancelRoutine(irp, CancelPending);
    InsertTailList(&proxy.pending, &irp->Tail.Overlay.ListEntry);
    IoReleaseCancelSpinLock(irql);
    KeSetEvent(&proxy.wake, IO_NO_INCREMENT, FALSE);
    return STATUS_PENDING;
}

/* Moves the pending requests that `take` selects to `out`, skipping those whose
   cancel routine is already running. */
typedef BOOLEAN (*PendingFilter)(PIRP irp, ULONGLONG now, const void* context);

static ULONGLONG TakePending(PendingFilter take, ULONGLONG now, const void* context, LIST_ENTRY* out)
{
    ULONGLONG nextDue = NEVER_DUE;
    LIST_ENTRY* entry;
    KIRQL irql;

    IoAcquireCancelSpinLock(&irql);
    entry = proxy.pending.Flink;
    while (entry != &proxy.pending) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        entry = entry->Flink;
        if (take(irp, now, context)) {
            if (IoSetCancelRoutine(irp, NULL) != NULL) {
                RemoveEntryList(&irp->Tail.Overlay.ListEntry);
                InsertTailList(out, &irp->Tail.Overlay.ListEntry);
            }
        } else if (IrpDue(irp) < nextDue) {
            nextDue = IrpDue(irp);
        }
    }
    IoReleaseCancelSpinLock(irql);
    return nextDue;
}

static BOOLEAN IsDue(PIRP irp, ULONGLONG now, const void* context)
{
    return IrpDue(irp) != NEVER_DUE && IrpDue(irp) <= now;
}

static BOOLEAN IsOfFile(PIRP irp, ULONGLONG now, const void* context)
{
    return IoGetCurrentIrpStackLocation(irp)->FileObject == (PFILE_OBJECT)context;
}

static BOOLEAN IsAny(PIRP irp, ULONGLONG now, const void* context)
{
    return TRUE;
}

static void CancelTaken(LIST_ENTRY* list)
{
    LIST_ENTRY* entry;
    for (entry = list->Flink; entry != list; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
    }
    CompleteList(list);
}

static VOID NTAPI WorkerMain(PVOID context)
{
    while (!proxy.stopping) {
        LIST_ENTRY due;
        ULONGLONG now = NowMs();
        ULONGLONG nextDue;

        InitializeListHead(&due);
        nextDue = TakePending(IsDue, now, NULL, &due);
        CompleteList(&due);
        if (nextDue == NEVER_DUE) {
            KeWaitForSingleObject(&proxy.wake, Executive, KernelMode, FALSE, NULL);
        } else {
            LARGE_INTEGER timeout;
            ULONGLONG wait = nextDue > now ? nextDue - now : 0;
            timeout.QuadPart = -(LONGLONG)wait * 10000;
            KeWaitForSingleObject(&proxy.wake, Executive, KernelMode, FALSE, &timeout);
        }
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

/* ---- dispatch ------------------------------------------------------------- */

static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp)
{
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    TakePending(IsOfFile, 0, IoGetCurrentIrpStackLocation(irp)->FileObject, &taken);
    CancelTaken(&taken);
    CompleteWith(irp, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI DispatchForward(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UsbProxyRequest request;
    UsbProxyReply reply;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    NTSTATUS status;

    RtlZeroMemory(&request, sizeof(request));
    RtlZeroMemory(&reply, sizeof(reply));
    request.majorFunction = stack->MajorFunction;
    switch (stack->MajorFunction) {
    case IRP_MJ_READ:
        request.outputLength = stack->Parameters.Read.Length;
        break;
    case IRP_MJ_WRITE:
        request.inputLength = stack->Parameters.Write.Length;
        break;
    case IRP_MJ_DEVICE_CONTROL:
        request.ioctlCode = stack->Parameters.DeviceIoControl.IoControlCode;
        if ((request.ioctlCode & 3) != METHOD_BUFFERED) {
            CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        request.inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
        request.outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
        break;
    default:
        break;
    }
    if (!buffer) {
        request.inputLength = 0;
        request.outputLength = 0;
    }

    if (stack->MajorFunction == IRP_MJ_CLOSE) {
        /* The driver host may send no cleanup before the close: whatever the
           closed handle left pending ends here. */
        LIST_ENTRY taken;
        InitializeListHead(&taken);
        TakePending(IsOfFile, 0, stack->FileObject, &taken);
        CancelTaken(&taken);
    }
    status = RoundTrip(&request, buffer, buffer, &reply);
    if (stack->MajorFunction == IRP_MJ_CLOSE) {
        CompleteWith(irp, STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(status)) {
        CompleteWith(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        return STATUS_DEVICE_NOT_CONNECTED;
    }

    irp->IoStatus.Status = reply.status;
    irp->IoStatus.Information = reply.information;
    if (reply.flags & UsbProxyNeverComplete)
        return QueuePending(irp, NEVER_DUE);
    if (reply.flags & UsbProxyCompleteAtOnce) {
        if (reply.delayMs > 0)
            SleepMs(reply.delayMs);
        status = reply.status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    return QueuePending(irp, NowMs() + reply.delayMs);
}

/* ---- load and unload ------------------------------------------------------ */

static void ReleaseState(void)
{
    DisconnectPipe();
    if (proxy.linkCreated)
        IoDeleteSymbolicLink(&proxy.linkName);
    proxy.linkCreated = FALSE;
    if (proxy.device)
        IoDeleteDevice(proxy.device);
    proxy.device = NULL;
    FreeString(&proxy.deviceName);
    FreeString(&proxy.linkName);
    FreeString(&proxy.pipeName);
}

static VOID NTAPI ProxyUnload(PDRIVER_OBJECT driver)
{
    LIST_ENTRY taken;

    /* The link goes first, so the device can no longer be opened. */
    if (proxy.linkCreated)
        IoDeleteSymbolicLink(&proxy.linkName);
    proxy.linkCreated = FALSE;
    InterlockedExchange(&proxy.stopping, 1);
    KeSetEvent(&proxy.wake, IO_NO_INCREMENT, FALSE);
    if (proxy.worker) {
        ZwWaitForSingleObject(proxy.worker, FALSE, NULL);
        ZwClose(proxy.worker);
        proxy.worker = NULL;
    }
    InitializeListHead(&taken);
    TakePending(IsAny, 0, NULL, &taken);
    CancelTaken(&taken);
    ReleaseState();
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    NTSTATUS status;

    RtlZeroMemory(&proxy, sizeof(proxy));
    InitializeListHead(&proxy.pending);
    KeInitializeMutex(&proxy.pipeLock, 0);
    KeInitializeEvent(&proxy.wake, SynchronizationEvent, FALSE);

    status = ReadServiceKey(registryPath);
    if (NT_SUCCESS(status))
        status = IoCreateDevice(driver, 0, &proxy.deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                &proxy.device);
    if (NT_SUCCESS(status)) {
        proxy.device->Flags |= DO_BUFFERED_IO;
        proxy.device->Flags &= ~DO_DEVICE_INITIALIZING;
        /* A driver host that crashed leaves its link behind. */
        IoDeleteSymbolicLink(&proxy.linkName);
        status = IoCreateSymbolicLink(&proxy.linkName, &proxy.deviceName);
        proxy.linkCreated = NT_SUCCESS(status);
    }
    if (NT_SUCCESS(status))
        status = PsCreateSystemThread(&proxy.worker, THREAD_ALL_ACCESS, NULL, NULL, NULL, WorkerMain,
                                      NULL);
    if (!NT_SUCCESS(status)) {
        proxy.worker = NULL;
        ReleaseState();
        return status;
    }

    driver->MajorFunction[IRP_MJ_CREATE] = DispatchForward;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchForward;
    driver->MajorFunction[IRP_MJ_READ] = DispatchForward;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchForward;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchForward;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->DriverUnload = ProxyUnload;
    return STATUS_SUCCESS;
}
