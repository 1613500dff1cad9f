// The bench server: hosts the simulated printers and the spooler fixtures and
// answers text commands on the control pipe until "stop".
#pragma once

#include <string>
#include <vector>

// Runs until a "stop" command has removed every fixture. Exit code 0, or 1 when
// another server already owns the control pipe or the pipe cannot be made.
int RunBenchServer();

// Carries out one command (the words of one request); what the server does for
// each request, under its command lock. *stop is set by "stop".
bool RunBenchCommand(const std::vector<std::string>& words, std::vector<std::string>* output, std::string* error,
                     bool* stop);
