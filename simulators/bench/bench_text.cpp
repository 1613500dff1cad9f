/*
 * Translates between the bench's data and its one-line text forms, mostly in pairs that undo each
 * other: words and quoted lines, replies and their parts, bytes and hex, log entries and their
 * lines. Log lines are parsed with the same word splitter as commands. The functions share no
 * changing state, so threads may call them without a lock.
 */
#include "bench_text.h"

#include <cstdio>
#include <cstdlib>

// Quotes may open and close inside a word: ab"c d"e is the single word "abc de". On failure the
// words before the bad one remain in the list.
bool SplitBenchWords(const std::string& line, std::vector<std::string>* words, std::string* error)
{
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
            i++;
        if (i >= line.size())
            break;
        std::string word;
        bool inQuotes = false;
        for (; i < line.size(); i++) {
            char c = line[i];
            if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
                break;
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (inQuotes && c == '\\' && i + 1 < line.size()) {
                // Only inside quotes is a backslash special: \n is a line break, and any other
                // character stands for itself. Unquoted, C:\dir keeps its backslash.
                char next = line[++i];
                word += next == 'n' ? '\n' : next;
            } else {
                word += c;
            }
        }
        if (inQuotes) {
            if (error)
                *error = "unclosed quote in the command";
            return false;
        }
        // Reached only after a non-blank character, so "" in the line gives an empty word and
        // trailing blanks give none.
        words->push_back(word);
    }
    return true;
}

std::string QuoteBenchWord(const std::string& word)
{
    // An empty word has to be quoted, or it would vanish when the line is split.
    bool plain = !word.empty();
    for (char c : word)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\\')
            plain = false;
    if (plain)
        return word;
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        // Line breaks are escaped so that the word stays on one line of a reply.
        if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted + "\"";
}

std::string JoinBenchWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        // A quoted word is never empty, so an empty line here means the first word.
        if (!line.empty())
            line += ' ';
        line += QuoteBenchWord(word);
    }
    return line;
}

// Neither the message nor a line may contain a line break, because ParseBenchReply splits there.
std::string FormatBenchReply(bool succeeded, const std::string& message,
                             const std::vector<std::string>& lines)
{
    std::string reply = succeeded ? "ok" : "error: " + message;
    for (const std::string& line : lines)
        reply += "\n" + line;
    return reply;
}

bool ParseBenchReply(const std::string& reply, bool* succeeded, std::string* message,
                     std::vector<std::string>* lines)
{
    lines->clear();
    message->clear();
    size_t end = reply.find('\n');
    // Without a line break, end is npos and the head is the whole reply.
    std::string head = reply.substr(0, end);
    if (head == "ok") {
        *succeeded = true;
    } else if (head.compare(0, 7, "error: ") == 0) {
        *succeeded = false;
        *message = head.substr(7);
    } else {
        return false;
    }
    // Every break starts a line, even an empty one: "ok\na\n" gives "a" and "".
    while (end != std::string::npos) {
        size_t start = end + 1;
        end = reply.find('\n', start);
        lines->push_back(reply.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return true;
}

std::string HexOfBytes(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes both cases of digits. On false the bytes before the bad pair stay in the vector.
bool BytesOfHex(const std::string& hex, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "4b" gives 4 * 16 + 11 = 75.
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

std::string FormatBenchLogEntry(const BenchLogEntry& entry)
{
    char head[160];
    // The via and kind texts are written unquoted, so each must be one short word without blanks;
    // the parser counts exactly six words.
    snprintf(head, sizeof(head), "%llu %s %s %lu %d ", static_cast<unsigned long long>(entry.timeMs),
             entry.via.c_str(), entry.kind.c_str(), static_cast<unsigned long>(entry.code), entry.refused ? 1 : 0);
    // The dash keeps the sixth word present when there are no bytes.
    return head + (entry.bytes.empty() ? std::string("-") : HexOfBytes(entry.bytes));
}

bool ParseBenchLogEntry(const std::string& line, BenchLogEntry* entry)
{
    std::vector<std::string> words;
    if (!SplitBenchWords(line, &words, nullptr) || words.size() != 6)
        return false;
    char* end = nullptr;
    entry->timeMs = strtoull(words[0].c_str(), &end, 10);
    // Each number must use up its whole word; an empty word would otherwise read as 0. On false
    // the entry may be partly overwritten.
    if (*end || words[0].empty())
        return false;
    entry->via = words[1];
    entry->kind = words[2];
    entry->code = static_cast<uint32_t>(strtoul(words[3].c_str(), &end, 10));
    if (*end || words[3].empty() || (words[4] != "0" && words[4] != "1"))
        return false;
    entry->refused = words[4] == "1";
    if (words[5] == "-") {
        entry->bytes.clear();
        return true;
    }
    return BytesOfHex(words[5], &entry->bytes);
}

// Folds only the ASCII letters, so other bytes, such as those of UTF-8 sequences, must match
// exactly.
bool SameBenchName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        // Lower and upper case lie 32 apart: 'a' is 97, 'A' is 65.
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}
