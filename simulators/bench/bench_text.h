// The text of the bench's control pipe: a command is one line of words, a reply
// is "ok" or "error: <message>" followed by its output lines. Words are quoted
// like shell words ("two words", \" and \\ inside quotes, \n for a line end), so
// scenario texts, printer names with spaces or semicolons, and UTF-8 names pass
// unchanged. Also the line format of the structured request log ("log-raw").
// Portable C++: no Windows headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Splits a command line into its words. False with a message on an unclosed quote.
bool SplitBenchWords(const std::string& line, std::vector<std::string>* words, std::string* error);
// One word, quoted when it needs to be; joined words split back into the same words.
std::string QuoteBenchWord(const std::string& word);
std::string JoinBenchWords(const std::vector<std::string>& words);

// A reply: first line "ok" or "error: <message>", then the output lines.
std::string FormatBenchReply(bool succeeded, const std::string& message,
                             const std::vector<std::string>& lines);
// False when the reply is not one of ours; *succeeded tells ok from error.
bool ParseBenchReply(const std::string& reply, bool* succeeded, std::string* message,
                     std::vector<std::string>* lines);

// One entry of a printer's structured request log as "log-raw" sends it:
//   <time ms> <attachment> <kind> <code> <refused 0|1> <hex bytes or ->
// The time is the model's clock (GetTickCount64 of the bench's machine); every
// byte is given, however long the data.
struct BenchLogEntry {
    uint64_t timeMs = 0;
    std::string via;   // "usb", "lan-write", "lan-read"
    std::string kind;  // "device-id", "status-request", "control", "vendor", "write",
                       // "data-query", "read", "open", "close", "cancel"
    uint32_t code = 0;
    bool refused = false;
    std::vector<uint8_t> bytes;
};

std::string FormatBenchLogEntry(const BenchLogEntry& entry);
bool ParseBenchLogEntry(const std::string& line, BenchLogEntry* entry);

std::string HexOfBytes(const std::vector<uint8_t>& bytes);  // "40000000", "" for none
bool BytesOfHex(const std::string& hex, std::vector<uint8_t>* bytes);

// ASCII letters compared without case (port names).
bool SameBenchName(const std::string& a, const std::string& b);
