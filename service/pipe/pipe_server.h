// The status pipe's server: the listener that hands each connected pipe instance
// to a thread of its own, and the stop that ends them before their shared tables
// are freed.
#pragma once

#include <windows.h>

// Wait hint (ms) of each stop-pending report while the stop waits for connections.
constexpr DWORD PipeServerStopStep = 1000;
// How long a stop waits for connections busy with a printer. The wait runs in the
// control handler, and the control manager gives up on a handler that has not
// returned within 10 s (Wine's default), so the stop requester would see its
// stop fail; connections still busy after this keep the tables to the process end.
constexpr DWORD PipeServerStopLimit = 4000;
// A client that does not take its reply within this time loses its connection.
constexpr DWORD PipeReplyWriteLimit = 60000;
// A client that sends no first request within this time after connecting, or no
// next request within the second limit, loses its connection (monitors ask once
// a second), so that idle clients cannot keep the pipe's instances.
constexpr DWORD PipeFirstRequestLimit = 10000;
constexpr DWORD PipeNextRequestLimit = 60000;

// Reports the service as running and serves clients until a stop. 0 when the
// running state cannot be reported or the pipe cannot be made; 1 after a stop.
int RunPipeListener();
// Ends the listener and the connections; `progress` runs about once a second
// while connections are still busy. Frees the tables once nothing can use them.
void StopPipeServer(void (*progress)());
bool PipeServerStopped();

// Thread function of one connection; `parameter` is the listener's record of the
// connected client (its pipe instance and computer), which the thread takes over.
DWORD WINAPI ServePipeConnection(void* parameter);
